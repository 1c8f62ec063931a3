/*
 * Tavix_Lib: numeric routines for eye-movement recordings.
 *
 * Every routine works on arrays that the caller owns, keeps nothing between
 * calls and runs on the calling thread.  On 32-bit Windows the routines use
 * the standard call convention and are exported from Tavix_Lib.dll under
 * their decorated names (SumByteArry@8, ...); elsewhere they are plain C
 * functions of libTavix_Lib under their undecorated names.
 *
 * Indices, lengths and addresses are the caller's obligation: no routine
 * checks a pointer or an array length.
 */
#ifndef TAVIX_LIB_H
#define TAVIX_LIB_H

#include <stdint.h>

/* TAVIX_API(type) declares an exported routine returning `type`. */
#if defined(_WIN32)
#  if defined(TAVIX_LIB_BUILD)
#    define TAVIX_API(type) __declspec(dllexport) type __stdcall
#  elif defined(TAVIX_LIB_STATIC)
#    define TAVIX_API(type) type __stdcall
#  else
#    define TAVIX_API(type) __declspec(dllimport) type __stdcall
#  endif
#elif defined(TAVIX_LIB_BUILD) && (defined(__GNUC__) || defined(__clang__))
#  define TAVIX_API(type) __attribute__((visibility("default"))) type
#else
#  define TAVIX_API(type) type
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fits one sine cycle to samples[startIndex..endIndex]; amplitude, phase and
 * offset are estimates in and fitted values out; an offset below -999 asks
 * for the two-parameter search.  acceptanceFraction comes back 0.0, or -1.0
 * when *timeLimit seconds were exceeded or would have passed: a search that
 * comes back to the state of an earlier restart could only repeat itself
 * until its limit, so it ends at once with the outputs of that run (and 0.0
 * for a NaN or infinite limit, which is never passed).  With no valid sample
 * amplitude, phase and offset come back 0.0 and acceptanceFraction is not
 * written. */
TAVIX_API(void) FitToSineCycle(const float* samples, int32_t startIndex, int32_t endIndex,
                               float* amplitude, float* phase, float* offset,
                               const uint8_t* mask, float* acceptanceFraction,
                               const float* timeLimit);

/* The same fit with a first pass over the whole phase circle and at most four
 * passes; acceptanceFraction keeps the caller's value, or becomes -1.0 on a
 * time-out. */
TAVIX_API(void) FitToSine2CosCycle(const float* samples, int32_t startIndex, int32_t endIndex,
                                   float* amplitude, float* phase, float* offset,
                                   const uint8_t* mask, float* acceptanceFraction,
                                   const float* timeLimit);

/* Pearson r of seriesA and seriesB over startIndex..endIndex, counting the
 * samples whose mask byte is non-zero; 0.0 after an "Error" notice. */
TAVIX_API(float) CorrCoefficient_Lib(const float* seriesA, const float* seriesB,
                                     const uint8_t* mask, int32_t startIndex, int32_t endIndex);

/* Cross-correlation for lags -L..L-1 (L = min(maxLag, count / 2)) into
 * correlation[0..2L-1]; returns the lag of the largest magnitude. */
TAVIX_API(int32_t) CrossCorrelate(const float* seriesA, int32_t count, const float* seriesB,
                                  int32_t wrapLength, int32_t maxLag, int32_t circular,
                                  float normaliser, float* correlation);

/* Sum of count bytes, each read as a signed 8-bit value, wrapping at 32 bits. */
TAVIX_API(int32_t) SumByteArry(const uint8_t* bytes, int32_t count);

/* Smooths source with kernel (normalised by its sum) into destination,
 * holding the last window value over invalid output positions; returns count. */
TAVIX_API(int32_t) Filter_Lib(const float* source, int32_t count, const float* kernel,
                              int32_t kernelLength, float* destination, const uint8_t* mask);

/* Difference quotients of position over timeStamps into velocity[1..count-1],
 * then a masked moving average of width |window| when it is 2 or more. */
TAVIX_API(void) CalcVelocity_Lib(float* velocity, const float* position, const float* timeStamps,
                                 int32_t count, const uint8_t* mask, int32_t window);

/* Adds the convolution of block with kernel into accumulator and carries the
 * tail to the next block; returns blockLength. */
TAVIX_API(int32_t) CONVOLVE(float* block, int32_t blockLength, const float* kernel,
                            int32_t kernelLength, float* accumulator, float* tail);

/* Adds *offset to samples[0..count-1]; returns 1. */
TAVIX_API(int32_t) TranslateEye_Lib(float* samples, int32_t count, const float* offset);

/* Rotates the pairs (positions[i], positions[count + i]) about the origin by
 * *angleDegrees; returns 1. */
TAVIX_API(int32_t) RotateEye_Lib(float* positions, int32_t count, const float* angleDegrees);

/* Rotates the pairs about (-*horizontalOffset, -*verticalOffset) by
 * *angleDegrees; returns 1. */
TAVIX_API(int32_t) TranslateRotateEye_Lib(float* positions, int32_t count,
                                          const float* horizontalOffset,
                                          const float* verticalOffset,
                                          const float* angleDegrees);

#if !defined(_WIN32)
/* Linux only, an extension beside the eleven routines: where the calling
 * thread's notices go.  By default a notice is one line on standard error,
 * "CAPTION: TEXT"; after tavix_set_notice_sink(sink, context) every notice a
 * routine raises on this thread is instead handed to
 * sink(text, caption, context), on this thread, inside the routine, which
 * goes on once the sink returns (as after a dismissed notice box).  A null
 * sink gives standard error back.  The setting belongs to the calling thread
 * alone and stays until that thread sets another; no routine changes it.
 * The texts are the library's constants and live as long as the library. */
typedef void (*tavix_notice_sink)(const char* text, const char* caption, void* context);
TAVIX_API(void) tavix_set_notice_sink(tavix_notice_sink sink, void* context);

/* Linux only: a flag that stops the calling thread's fits.  After
 * tavix_set_cancel(flag), a FitToSineCycle or FitToSine2CosCycle call on
 * this thread polls *flag (at least every millisecond of work) and, once it
 * is non-zero, returns at once, leaving every output as it was on entry.
 * The host sets the flag from anywhere (another thread, a signal handler;
 * the library reads it as a relaxed atomic load) and clears it before the
 * next call; a null flag (the default) is never
 * set.  The setting belongs to the calling thread alone, as the notice sink
 * does, and stays until that thread sets another. */
TAVIX_API(void) tavix_set_cancel(const volatile int* flag);

/* Linux only: 1 when amplitude, phase and offset are what a rejected fit of
 * samples[startIndex..endIndex] (with its mask) writes, the flat line at the
 * stretch's mean (amplitude 0, phase 0, offset the mean as the fit forms
 * it), else 0.  Judged under the library's floating-point state, whatever
 * the caller's rounding mode. */
TAVIX_API(int32_t) tavix_fit_is_flat(const float* samples, int32_t startIndex, int32_t endIndex, const uint8_t* mask,
                                     float amplitude, float phase, float offset);
#endif

#if !defined(_WIN32)
/* Linux only, an extension beside the eleven routines: count fits of one
 * recording in one call.  For k = 0 .. count - 1 in order, on the calling
 * thread, it makes the call FitToSine2CosCycle (fullSweep non-zero) or
 * FitToSineCycle (fullSweep 0) would make with samples, startIndices[k],
 * endIndices[k], &amplitudes[k], &phases[k], &offsets[k], mask,
 * &acceptanceFractions[k] and timeLimit (each fit's time from its own
 * start), with the same results.  The notices of fit k are not shown:
 * noticeCounts[k] is set to their number, and elapsedSeconds[k] to the
 * seconds fit k took on the library's clock.  The calling thread's notice
 * sink is as it was when the call returns. */
TAVIX_API(void) tavix_fit_stretches(int32_t fullSweep, const float* samples, const uint8_t* mask, int32_t count,
                                    const int32_t* startIndices, const int32_t* endIndices, float* amplitudes,
                                    float* phases, float* offsets, float* acceptanceFractions, const float* timeLimit,
                                    int32_t* noticeCounts, float* elapsedSeconds);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TAVIX_LIB_H */
