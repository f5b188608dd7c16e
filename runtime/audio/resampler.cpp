/*
 * Runs 16-bit samples through a libsamplerate float converter and appends the result to the
 * caller's vector. The filter state lives on between calls of Convert, so blocks must arrive in
 * stream order, with Last set on the final one.
 */
#include "resampler.h"

#include <samplerate.h>

namespace runtime {

RateConverter::RateConverter(int From, int To) : FRatio(From > 0 ? static_cast<double>(To) / From : 0.0)
{
    int error = 0;
    // Out of libsamplerate's range (at most 256 times either way): no converter.
    if (From > 0 && To > 0 && src_is_valid_ratio(FRatio))
        FState = src_new(SRC_SINC_FASTEST, 1, &error);
}

RateConverter::~RateConverter()
{
    if (FState)
        src_delete(static_cast<SRC_STATE *>(FState));
}

uint64_t RateConverter::Scale(uint64_t Sample, int From, int To)
{
    if (From <= 0 || From == To)
        return Sample;
    const auto from = static_cast<unsigned __int128>(From);
    // Adding half of From rounds to the nearest sample: index 2 from 16000 to 22050 is 52100 /
    // 16000, giving 3. The 128-bit product cannot overflow.
    return static_cast<uint64_t>((Sample * static_cast<unsigned __int128>(To) + from / 2) / from);
}

void RateConverter::Convert(const int16_t *In, size_t Count, bool Last, std::vector<int16_t> &Out)
{
    if (!FState)
        return;
    FIn.resize(Count);
    if (Count > 0)
        src_short_to_float_array(In, FIn.data(), static_cast<int>(Count));
    size_t used = 0;
    for (;;) {
        FOut.resize(4096);
        SRC_DATA d{};
        d.data_in = FIn.data() + used;
        d.input_frames = static_cast<long>(Count - used);
        d.data_out = FOut.data();
        d.output_frames = static_cast<long>(FOut.size());
        d.src_ratio = FRatio;
        d.end_of_input = Last ? 1 : 0;
        if (src_process(static_cast<SRC_STATE *>(FState), &d) != 0)
            return;
        // One pass may take only part of the input, so the next resumes here.
        used += static_cast<size_t>(d.input_frames_used);
        if (d.output_frames_gen > 0) {
            const size_t at = Out.size();
            Out.resize(at + static_cast<size_t>(d.output_frames_gen));
            src_float_to_short_array(FOut.data(), Out.data() + at, static_cast<int>(d.output_frames_gen));
        }
        // Without Last, consumed input is enough; with it, passes go on until one yields nothing,
        // because the filter's tail may outlast the input.
        if (used >= Count && (!Last || d.output_frames_gen == 0))
            return;
    }
}

} // namespace runtime
