// The tape loop's saturator over a chunk, included by TapeDelay.cpp once for the baseline (Lanes of
// four floats) and once for AVX2 (eight). Not a header of its own: it expects Lanes and the fast
// maths (tanh, tanhOfSmall, abs, max, broadcast) in the namespace that includes it.

/** 0.87 tanh (1.15 x) in place on the first count values of each array (right may be null),
    rounded up to whole vectors: the arrays must have room for that and hold finite values. */
inline void saturate (float* left, float* right, int count, float drive, float level) noexcept
{
    constexpr int width = (int) (sizeof (Lanes) / sizeof (float));
    const auto load = [] (const float* p) noexcept
    {
        Lanes v;
        std::memcpy (&v, p, sizeof v);
        return v;
    };

    // Where every argument is below the series limit, the series alone gives the same bits.
    auto peak = broadcast<Lanes> (0.0f);
    for (int j = 0; j < count; j += width)
    {
        peak = max (peak, abs (load (left + j)));
        if (right != nullptr)
            peak = max (peak, abs (load (right + j)));
    }
    float largest = 0.0f;
    for (int k = 0; k < width; ++k)
        largest = std::max (largest, peak[k]);
    const bool small = drive * largest < tanhSeriesLimit;

    for (auto* data : { left, right })
    {
        if (data == nullptr)
            continue;
        for (int j = 0; j < count; j += width)
        {
            const auto x = drive * load (data + j);
            const auto y = level * (small ? tanhOfSmall (x) : tanh (x));
            std::memcpy (data + j, &y, sizeof y);
        }
    }
}
