#pragma once

// Four float lanes for the ladder filter, which runs the two channels of two
// voices in one pass. SSE on x86-64, plain arrays elsewhere; the results are
// the same element-wise IEEE operations either way, so a lane computes the
// same bits whatever the other lanes carry.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KORVANI_FLOAT4_SSE 1
#include <emmintrin.h>
#else
#define KORVANI_FLOAT4_SSE 0
#endif

struct alignas(16) Float4
{
#if KORVANI_FLOAT4_SSE
    __m128 v;
#else
    float v[4];
#endif
};

#if KORVANI_FLOAT4_SSE

inline Float4 float4(float lane0, float lane1, float lane2, float lane3)
{
    return { _mm_setr_ps(lane0, lane1, lane2, lane3) };
}

inline Float4 splat(float x) { return { _mm_set1_ps(x) }; }
inline Float4 operator+(Float4 a, Float4 b) { return { _mm_add_ps(a.v, b.v) }; }
inline Float4 operator-(Float4 a, Float4 b) { return { _mm_sub_ps(a.v, b.v) }; }
inline Float4 operator*(Float4 a, Float4 b) { return { _mm_mul_ps(a.v, b.v) }; }
inline Float4 operator/(Float4 a, Float4 b) { return { _mm_div_ps(a.v, b.v) }; }
inline Float4& operator+=(Float4& a, Float4 b)
{
    a.v = _mm_add_ps(a.v, b.v);
    return a;
}

inline float lane(Float4 a, int index)
{
    alignas(16) float out[4];
    _mm_store_ps(out, a.v);
    return out[index];
}

// (lo[0], lo[1], hi[0], hi[1]): two stereo frames, or two voices' pairs,
// side by side.
inline Float4 loadPairs(const float* lo, const float* hi)
{
    // Two floats need no more than float alignment: a 64-bit load through a
    // double pointer would ask for more.
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(lo));
    return { _mm_loadh_pi(low, reinterpret_cast<const __m64*>(hi)) };
}

inline void storePairs(Float4 a, float* lo, float* hi)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(lo), a.v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(hi), a.v);
}

// (a[3], a[2], b[3], b[2]) and its inverse: lanes 2 and 3 of two values
// side by side, each pair reversed, and back (the lanes not taken are 0).
inline Float4 upperLanesReversed(Float4 a, Float4 b)
{
    return { _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 3, 2, 3)) };
}

inline void splitUpperLanesReversed(Float4 pair, Float4& a, Float4& b)
{
    const __m128 zero = _mm_setzero_ps();
    a = { _mm_shuffle_ps(zero, pair.v, _MM_SHUFFLE(0, 1, 0, 0)) };
    b = { _mm_shuffle_ps(zero, pair.v, _MM_SHUFFLE(2, 3, 0, 0)) };
}

// Lanes whose magnitude is below `threshold` become exactly 0.
inline Float4 flushBelow(Float4 a, float threshold)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 magnitude = _mm_andnot_ps(signMask, a.v);
    const __m128 keep = _mm_cmpge_ps(magnitude, _mm_set1_ps(threshold));
    return { _mm_and_ps(a.v, keep) };
}

#else

inline Float4 float4(float lane0, float lane1, float lane2, float lane3)
{
    return { { lane0, lane1, lane2, lane3 } };
}

inline Float4 splat(float x) { return { { x, x, x, x } }; }

inline Float4 operator+(Float4 a, Float4 b)
{
    return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
}

inline Float4 operator-(Float4 a, Float4 b)
{
    return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
}

inline Float4 operator*(Float4 a, Float4 b)
{
    return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
}

inline Float4 operator/(Float4 a, Float4 b)
{
    return { { a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3] } };
}

inline Float4& operator+=(Float4& a, Float4 b)
{
    a = a + b;
    return a;
}

inline float lane(Float4 a, int index) { return a.v[index]; }

inline Float4 loadPairs(const float* lo, const float* hi) { return { { lo[0], lo[1], hi[0], hi[1] } }; }

inline void storePairs(Float4 a, float* lo, float* hi)
{
    lo[0] = a.v[0];
    lo[1] = a.v[1];
    hi[0] = a.v[2];
    hi[1] = a.v[3];
}

inline Float4 upperLanesReversed(Float4 a, Float4 b) { return { { a.v[3], a.v[2], b.v[3], b.v[2] } }; }

inline void splitUpperLanesReversed(Float4 pair, Float4& a, Float4& b)
{
    a = { { 0.0f, 0.0f, pair.v[1], pair.v[0] } };
    b = { { 0.0f, 0.0f, pair.v[3], pair.v[2] } };
}

inline Float4 flushBelow(Float4 a, float threshold)
{
    for (float& x : a.v)
        if (x > -threshold && x < threshold)
            x = 0.0f;
    return a;
}

#endif

// Pade ratio (945 + 105x^2 + x^4) / (945 + 420x^2 + 15x^4), close to tanh(x)/x
// and bounded in (1/15, 1] for every finite x. Large inputs are held where the
// ratio has long settled, so x^4 cannot overflow into inf / inf.
inline Float4 tanhOverX4(Float4 x)
{
#if KORVANI_FLOAT4_SSE
    const __m128 limit = _mm_set1_ps(1.0e4f);
    x.v = _mm_max_ps(_mm_min_ps(x.v, limit), _mm_sub_ps(_mm_setzero_ps(), limit));
#else
    for (float& e : x.v)
        e = e > 1.0e4f ? 1.0e4f : (e < -1.0e4f ? -1.0e4f : e);
#endif
    const Float4 x2 = x * x;
    const Float4 x4 = x2 * x2;
    const Float4 numerator = splat(945.0f) + splat(105.0f) * x2 + x4;
    const Float4 denominator = splat(945.0f) + splat(420.0f) * x2 + splat(15.0f) * x4;
    return numerator / denominator;
}
