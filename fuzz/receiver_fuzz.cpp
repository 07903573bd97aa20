// The reply receiver against a plain model: all bytes ever received in one list, and a
// batch reports one acknowledgement for each triple 0xAA 0x55 0x02 that is followed, within
// the bytes received so far, by a byte of this batch.
#include <vector>

#include "fuzz_support.h"
#include "link/receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CReplyReceiver receiver;
    std::vector<std::uint8_t> all;
    while (size > 0) {
        // Each batch: a length (two bytes, so batches beyond the ring's size occur), its bytes.
        const std::size_t n = std::min<std::size_t>(fuzz::Take(data, size, 2) % 1024, size);
        const std::vector<std::uint8_t> batch(data, data + n);
        data += n;
        size -= n;

        const std::size_t before = all.size();
        all.insert(all.end(), batch.begin(), batch.end());
        int expected = 0;
        // The byte at position p (0-based) completes the examination of the triple before it.
        for (std::size_t p = std::max<std::size_t>(before, 3); p < all.size(); ++p)
            expected += all[p - 3] == 0xAA && all[p - 2] == 0x55 && all[p - 1] == 0x02;
        FUZZ_CHECK(receiver.Feed(batch) == expected);
        FUZZ_CHECK(receiver.RxRead() == receiver.RxWrite());
        FUZZ_CHECK(receiver.RxWrite() == static_cast<std::uint8_t>(all.size()));
    }
    return 0;
}
