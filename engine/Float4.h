#pragma once

// Four float lanes for the ladder filter, which runs both channels in one
// pass. SSE on x86-64, plain arrays elsewhere; the results are the same
// element-wise IEEE operations either way.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KORVANI_FLOAT4_SSE 1
#include <xmmintrin.h>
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
