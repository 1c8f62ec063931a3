/* The library's exports, one row each: the only list of them.
 *
 *   TAVIX_EXPORT(name, ordinal, argument bytes, result type, (parameters))
 *       a routine of every platform: plain `name` in the ELF library,
 *       `name@bytes` at `ordinal` in the DLL (the stdcall decoration: four
 *       bytes per parameter on 32-bit Windows);
 *   TAVIX_EXTENSION(name, platform, result type, (parameters))
 *       an export of one platform's library only (`linux`), under its plain
 *       name, with no ordinal and no decoration.
 *
 * The build writes the DLL's .def and the ELF version script from these rows
 * (cmake/export_table.cmake); the library checks every row against its
 * declaration in Tavix_Lib.h, the test programs call the routines through
 * the rows, and the test `export_lists` holds the remaining lists (the
 * Python prototypes, the fuzz targets and their seeds, the shared vectors)
 * to them.  A row is one macro call; its first line carries name, ordinal
 * and bytes.  Rows are in ordinal order.
 *
 * Include this file after defining the macros a reader needs; it defines
 * none itself and undefines nothing.
 */
TAVIX_EXPORT(CONVOLVE, 1, 24, int32_t,
             (float* block, int32_t blockLength, const float* kernel, int32_t kernelLength, float* accumulator,
              float* tail))
TAVIX_EXPORT(CalcVelocity_Lib, 2, 24, void,
             (float* velocity, const float* position, const float* timeStamps, int32_t count, const uint8_t* mask,
              int32_t window))
TAVIX_EXPORT(CorrCoefficient_Lib, 3, 20, float,
             (const float* seriesA, const float* seriesB, const uint8_t* mask, int32_t startIndex, int32_t endIndex))
TAVIX_EXPORT(CrossCorrelate, 4, 32, int32_t,
             (const float* seriesA, int32_t count, const float* seriesB, int32_t wrapLength, int32_t maxLag,
              int32_t circular, float normaliser, float* correlation))
TAVIX_EXPORT(Filter_Lib, 5, 24, int32_t,
             (const float* source, int32_t count, const float* kernel, int32_t kernelLength, float* destination,
              const uint8_t* mask))
TAVIX_EXPORT(FitToSine2CosCycle, 6, 36, void,
             (const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude, float* phase,
              float* offset, const uint8_t* mask, float* acceptanceFraction, const float* timeLimit))
TAVIX_EXPORT(FitToSineCycle, 7, 36, void,
             (const float* samples, int32_t startIndex, int32_t endIndex, float* amplitude, float* phase,
              float* offset, const uint8_t* mask, float* acceptanceFraction, const float* timeLimit))
TAVIX_EXPORT(RotateEye_Lib, 8, 12, int32_t, (float* positions, int32_t count, const float* angleDegrees))
TAVIX_EXPORT(SumByteArry, 9, 8, int32_t, (const uint8_t* bytes, int32_t count))
TAVIX_EXPORT(TranslateEye_Lib, 10, 12, int32_t, (float* samples, int32_t count, const float* offset))
TAVIX_EXPORT(TranslateRotateEye_Lib, 11, 20, int32_t,
             (float* positions, int32_t count, const float* horizontalOffset, const float* verticalOffset,
              const float* angleDegrees))
TAVIX_EXTENSION(tavix_set_notice_sink, linux, void, (tavix_notice_sink sink, void* context))
TAVIX_EXTENSION(tavix_fit_stretches, linux, void,
                (int32_t fullSweep, const float* samples, const uint8_t* mask, int32_t count,
                 const int32_t* startIndices, const int32_t* endIndices, float* amplitudes, float* phases,
                 float* offsets, float* acceptanceFractions, const float* timeLimit, int32_t* noticeCounts,
                 float* elapsedSeconds))
TAVIX_EXTENSION(tavix_set_cancel, linux, void, (const volatile int* flag))
TAVIX_EXTENSION(tavix_fit_is_flat, linux, int32_t,
                (const float* samples, int32_t startIndex, int32_t endIndex, const uint8_t* mask, float amplitude,
                 float phase, float offset))
