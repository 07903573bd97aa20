// The operating system's reasons in Chinese, for every message an operator reads.
#pragma once

#include <string>

// Why a system call failed with `err` (an errno value), in Chinese (UTF-8).
std::string SystemReason(int err);

// The Chinese reason for a text the C library gave as strerror(err) for some err (as Qt's
// errorString() passes it on); `text` itself when it is no such text.
std::string SystemReasonOf(const std::string& text);
