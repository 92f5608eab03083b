// The drive's waveshaper loop, included by DriveStage.cpp once for the baseline (V = four lanes) and
// once for AVX2 (eight lanes). Not a header of its own: it expects `V` to be defined.

/** The waveshaper on `count` samples in place; count is a multiple of 4. */
inline void shape (float* data, int count, const DriveShaper& shaper) noexcept
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (float));
    const auto s = shaper; // a local copy: the stores below cannot change it
    int i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        V x;
        std::memcpy (&x, data + i, sizeof x);
        x = s (x);
        std::memcpy (data + i, &x, sizeof x);
    }
    for (; i < count; i += 4)
    {
        fastmath::Float4 x;
        std::memcpy (&x, data + i, sizeof x);
        x = s (x);
        std::memcpy (data + i, &x, sizeof x);
    }
}
