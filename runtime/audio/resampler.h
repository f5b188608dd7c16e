// Sample-rate conversion of a stream of 16-bit mono samples (libsamplerate).
//
// Festival's voices speak at their own rate (16 kHz, 32 kHz) while the sound
// device and a wave file may want another; positions keep their time, since
// libsamplerate's output is aligned with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtime {

class RateConverter {
public:
    RateConverter(int From, int To);
    ~RateConverter();
    RateConverter(const RateConverter &) = delete;
    RateConverter &operator=(const RateConverter &) = delete;

    // False when libsamplerate could not be set up for these rates.
    bool Valid() const { return FState != nullptr; }

    // Appends to Out what In yields now; Last flushes what the filter still holds.
    void Convert(const int16_t *In, size_t Count, bool Last, std::vector<int16_t> &Out);

    // A sample index at From's rate given at To's rate.
    static uint64_t Scale(uint64_t Sample, int From, int To);

private:
    void *FState = nullptr;
    const double FRatio;
    std::vector<float> FIn;
    std::vector<float> FOut;
};

} // namespace runtime
