// Conversion between the model's code page 936 (GBK) bytes and UTF-8, for the places
// that meet the rest of the system: the window, the file system and the car's preview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A byte that cannot start a GBK character becomes U+FFFD; `exact` (when given) tells
// whether every byte converted.
std::string GbkToUtf8(std::string_view gbk, bool* exact = nullptr);

// A character that code page 936 lacks becomes '?'; `exact` (when given) tells whether
// every character converted.
std::string Utf8ToGbk(std::string_view utf8, bool* exact = nullptr);

// Length of the well-formed UTF-8 sequence (one character) at the start of `s`; 0 when
// `s` is empty or starts with a byte that begins none there.
std::size_t Utf8SequenceLength(std::string_view s);

// The characters of `utf8` that code page 936 cannot hold, each once, in order of appearance
// (a byte that starts no UTF-8 character counts as one).
std::vector<std::string> UnstorableInGbk(std::string_view utf8);
