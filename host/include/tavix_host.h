/*
 * Tavix_Host: the rules around the Tavix_Lib routines, as tavix follows
 * them, for hosts that are not C++ (the Python binding): reading a
 * recording, time stamps, a study of cycles, fits with their estimates,
 * outcome and lsq_ratio, the velocity policy and the correlation check.
 *
 * Linux: libTavix_Host.so, beside libTavix_Lib.so; Windows: the 32-bit
 * Tavix_Host.dll, beside Tavix_Lib.dll.  Every function is plain C with the
 * platform's C calling convention (cdecl on 32-bit Windows, not the
 * numeric DLL's stdcall) and is exported under its plain name.
 *
 * The host library links the numeric library (libTavix_Lib.so.0, found
 * beside it; Tavix_Lib.dll on Windows): a process that has loaded the
 * numeric library already shares that one with it.
 *
 * Conventions:
 *   - A function that can fail returns a status (TAVIX_HOST_OK, ...); the
 *     words of a failure are tavix_host_message() on the same thread,
 *     until its next failing call.  Bad input is said as tavix says it:
 *     "FILE:LINE: column N ("name"): ..." where it concerns a cell.
 *   - A handle (tavix_host_recording, tavix_host_study) is freed by its
 *     own free function; the pointers of its view stay valid until then.
 *   - A sample is valid when its mask byte, read as a signed byte, is 1 to
 *     127 (the routines' test) and its values are finite.  A null mask
 *     marks every sample valid.
 *   - Values that are not formed are NaN.
 *   - Every function runs under round-to-nearest, whatever the caller's
 *     rounding mode, and leaves that mode as it found it.
 *   - Threads: the calls keep no state between them (but the calling
 *     thread's last message); each may run on any thread at once with
 *     others.  A fit counts its notices (Linux) and
 *     leaves the calling thread without a notice sink; on Windows a notice
 *     is the DLL's message box.
 */
#ifndef TAVIX_HOST_H
#define TAVIX_HOST_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TAVIX_HOST_BUILD)
#    define TAVIX_HOST_API __declspec(dllexport)
#  else
#    define TAVIX_HOST_API __declspec(dllimport)
#  endif
#else
#  define TAVIX_HOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses. */
enum {
    TAVIX_HOST_OK = 0,
    TAVIX_HOST_BAD_INPUT = 1,  /* what tavix refuses with exit status 2; tavix_host_message() says why */
    TAVIX_HOST_CANCELLED = 2,  /* the cancel flag was set: nothing is returned */
    TAVIX_HOST_NOT_FINITE = 3, /* estimates formed from the data are not finite (tavix_host_fit_series) */
    TAVIX_HOST_FAILED = 4      /* anything unexpected (memory); tavix_host_message() says what */
};

/* The words of the calling thread's last failure ("" before any). */
TAVIX_HOST_API const char* tavix_host_message(void);

/* How a fit ended; tavix_host_outcome_words gives the words tavix writes
 * ("accepted", "rejected (flat line at the mean)", "timed out, accepted",
 * "timed out, rejected", "search repeats, accepted", "search repeats,
 * rejected", "no valid samples", "rejected (worse than the mean)", "not
 * fitted (time stamps off the sampling grid)"), and null for another
 * number.  "search repeats": the time-out mark came back
 * in under half the time limit (the search could only repeat itself and
 * ended at once).  "worse than the mean": the routine's sine explains the
 * valid samples worse than their mean does (a flat stretch fitted at
 * amplitude 0, offset 0), so it is not accepted.  "off the sampling grid":
 * a study's cycle whose stamps cannot be placed on the grid of the sampling
 * interval (TAVIX_HOST_GRID_TOLERANCE), which is not fitted. */
enum {
    TAVIX_HOST_ACCEPTED = 0,
    TAVIX_HOST_REJECTED = 1,
    TAVIX_HOST_TIMED_OUT_ACCEPTED = 2,
    TAVIX_HOST_TIMED_OUT_REJECTED = 3,
    TAVIX_HOST_REPEATS_ACCEPTED = 4,
    TAVIX_HOST_REPEATS_REJECTED = 5,
    TAVIX_HOST_NO_VALID_SAMPLES = 6,
    TAVIX_HOST_WORSE_THAN_MEAN = 7,
    TAVIX_HOST_OFF_GRID = 8
};
TAVIX_HOST_API const char* tavix_host_outcome_words(int32_t outcome);

/* What a fit tells beyond its values (bits of `findings`). */
enum {
    /* an accepted sine far from the least-squares sine: at its farthest it
     * lies from it more than TAVIX_HOST_FAR_SHARE of the least-squares
     * amplitude and more than the noise allows, TAVIX_HOST_FAR_NOISE_ERRORS
     * standard errors of the least-squares offset (sigma / sqrt(n)) and of
     * its sine's coefficients (sigma sqrt(2 / n)), sigma the RMS residual of
     * the least-squares sine over its n valid samples */
    TAVIX_HOST_FAR_FROM_LEAST_SQUARES = 1,
    /* a full sweep rejected a stretch whose least-squares sine passes the
     * acceptance test (its offset search reaches only a quarter of the
     * amplitude range): the plain fit may accept it */
    TAVIX_HOST_REJECTED_THOUGH_BEST_PASSES = 2
};
#define TAVIX_HOST_FAR_SHARE 0.02
#define TAVIX_HOST_FAR_NOISE_ERRORS 3.0

/* ---------------------------------------------------------------------------
 * Reading a recording: delimited text or a tracker's text export (.asc),
 * told apart by its text; the rules of tavix's reading (README "Reading",
 * "Tracker exports", "Degrees", "Columns", "Time").
 */
typedef struct tavix_host_read_request {
    const char* path;
    const char* delimiter; /* "tab", "comma", "semicolon", "whitespace"; null: from the header */
    int32_t decimal_comma; /* non-zero: numbers written 1,5; 0: as the first number with a mark shows */
    /* The columns read as numbers (float32): `column_count` names, each
     * required; a cell that is not a number is bad input.  column_count -1:
     * every column of the header but the time column (and an export's
     * trial column), and with `eye`, of a table of both eyes' columns, x, y
     * and pupil of that eye (x_left, ...) where the header has none. */
    const char* const* columns;
    int32_t column_count;
    const char* time_column;  /* null: "time" when the header has it; "none": none; a name: required */
    const char* time_unit;    /* "s", "ms", "us"; null or "": from the median interval */
    const char* valid_column; /* null: "valid" when the header has it, else every sample valid;
                                 "none": every sample valid; a name: required */
    const char* valid_value;  /* null: the valid cell is the mask byte; else valid when the cell equals it
                                 (and the valid column, when read as a column, holds 1 there, else 0) */
    const char* eye;          /* of an export of both eyes: "left" or "right" as x, y, pupil; null: none */
    const char* trial;        /* of an export: one trial, its TRIALID name or a number from 1; null: every one */
    const char* x_column;     /* position columns beside x, y and each eye's (for degrees); null: "x" */
    const char* y_column;     /* null: "y" */
    /* Pixels to degrees: screen_cm with distance_cm, or px_per_deg (0:
     * not asked); the screen in pixels, screen_px (0, 0: the export's
     * DISPLAY_COORDS). */
    double screen_px[2];
    double screen_cm[2];
    double distance_cm;
    double px_per_deg;
    /* A target compared with the eye's column (x_column; a study's eye
     * column): with degrees asked for, converted with the positions, on its
     * own axis when it is a column of positions, else on target_axis ("x"
     * or "y") when given, else on the eye column's (tavix --target and
     * --target-axis); null: none.  A study's target is its own argument, and
     * target_axis applies to it. */
    const char* target;
    const char* target_axis;
} tavix_host_read_request;

typedef struct tavix_host_recording tavix_host_recording;

typedef struct tavix_host_column {
    const char* name;
    const char* unit;    /* "deg", or "px" (a tracker's export, or a column left in pixels) */
    const float* values; /* `samples` values; NaN for an empty or missing cell */
} tavix_host_column;

typedef struct tavix_host_recording_view {
    int32_t samples;
    int32_t column_count;
    const tavix_host_column* columns;
    const double* time;    /* as read; null without a time column */
    const char* time_unit; /* "s", "ms" or "us" */
    /* The mask as tavix forms it: the valid column's bytes (or its test
     * against valid_value), 0 where a value read or the time stamp is not
     * finite or the stamp does not increase. */
    const uint8_t* mask;
    const int32_t* lines; /* the line of the file of each sample */
    int32_t trial_count;  /* an export's TRIALID names, in order */
    const char* const* trial_names;
    const int32_t* trials; /* each sample's trial (index into trial_names, -1 before the first); null: none */
    int32_t note_count;    /* what tavix says on standard error: the unit found, stamps that do not increase */
    const char* const* notes;
    int32_t out_of_order_count; /* samples whose stamp does not increase (made invalid) */
    const int32_t* out_of_order;
    int32_t binocular; /* an export of both eyes */
    double screen[4];  /* an export's DISPLAY_COORDS: left, top, width, height; NaN without */
    int32_t header_count; /* the header's names, in order (an export's as tavix names its columns) */
    const char* const* header;
} tavix_host_recording_view;

TAVIX_HOST_API int32_t tavix_host_read_recording(const tavix_host_read_request* request,
                                                 tavix_host_recording** recording);
TAVIX_HOST_API const tavix_host_recording_view* tavix_host_recording_view_of(const tavix_host_recording* recording);
TAVIX_HOST_API void tavix_host_recording_free(tavix_host_recording* recording);

/* ---------------------------------------------------------------------------
 * Fits: every stretch samples[starts[k]..ends[k]] (k = 0 .. count - 1) of a
 * series, in order, on the calling thread, each as FitToSineCycle (or
 * FitToSine2CosCycle with full_sweep) makes it: estimates amplitudes[k],
 * phases[k] where given and not NaN, else formed from the data (the
 * one-cycle Fourier component of the valid samples about their mean);
 * offset fitted (fit_offset non-zero) or held at 0.
 */
typedef struct tavix_host_fit {
    int32_t valid;            /* valid samples of the stretch; 0: nothing fitted, the values NaN */
    int32_t notices;          /* the fit's notices ("range is too small"), counted (Linux) */
    int32_t outcome;          /* TAVIX_HOST_ACCEPTED, ... */
    int32_t findings;         /* TAVIX_HOST_FAR_FROM_LEAST_SQUARES, ... */
    float amplitude_estimate; /* the estimates the search started from */
    float phase_estimate;
    float amplitude; /* the routine's outputs (rejected: 0, 0 and the mean) */
    float phase;
    float offset;
    float acceptance_fraction; /* as the routine wrote it: -1 after a time-out */
    float seconds;             /* the call's time */
    float lsq_ratio;           /* squared error of the written sine over that of the least-squares sine */
    /* The least-squares sine of the same model, formed in double and
     * rounded to float: amplitude at least 0, phase within (-pi, pi]; NaN
     * without a valid sample or where the samples leave a parameter free. */
    float lsq_amplitude, lsq_phase, lsq_offset;
} tavix_host_fit;

/* TAVIX_HOST_NOT_FINITE (and *at = k, nothing fitted, fits[k] holding the
 * estimates) when the estimates formed for stretch k are not finite;
 * TAVIX_HOST_CANCELLED (and *at = the first stretch not fitted) once
 * *cancel (when not null) is set: on Linux the running fit stops at once,
 * on Windows between fits. */
TAVIX_HOST_API int32_t tavix_host_fit_series(const float* samples, const uint8_t* mask, int32_t count,
                                             const int32_t* starts, const int32_t* ends, const float* amplitudes,
                                             const float* phases, int32_t full_sweep, int32_t fit_offset,
                                             float acceptance, float time_limit, const volatile int* cancel,
                                             tavix_host_fit* fits, int32_t* at);

/* ---------------------------------------------------------------------------
 * A study: every whole cycle of a known period fitted, one row each, as
 * `tavix fit --frequency` writes them (README "Ranges").  A cycle is the
 * samples stamped within its period: each stretch's rows (each trial's) are
 * placed on the grid of the sampling interval by their stamps, rows missing
 * from the recording leaving their places empty (invalid samples handed to
 * the routine); a stamp farther than TAVIX_HOST_GRID_TOLERANCE of the
 * interval from its place leaves its cycles unfitted (TAVIX_HOST_OFF_GRID).
 */
#define TAVIX_HOST_GRID_TOLERANCE 0.4
typedef struct tavix_host_study_request {
    double frequency_hz;        /* cycles per second; or, when 0, */
    double period_s;            /* the period in seconds */
    int32_t full_sweep;         /* FitToSine2CosCycle, as tavix fit2 */
    float acceptance;           /* the fits' acceptance fraction, above 0 */
    float time_limit;           /* seconds per fit, 0 or more */
    int32_t keep_far;           /* far cycles keep their gain and phase lag (tavix --keep-far) */
    const volatile int* cancel; /* null: none */
    /* Desaccading (tavix --desaccade, a study of a file): the saccades of
     * the read request's x and y columns, detected with these settings,
     * and widened by their margin, are invalid samples for every fit; each
     * cycle then counts them (saccade_samples) and, with a target, gives
     * its velocity gain.  Null: not desaccaded. */
    const struct tavix_host_saccade_settings* desaccade;
} tavix_host_study_request;

/* A request with tavix's defaults: acceptance 0.5, a time limit of 1 s, far
 * cycles left out of gains, no frequency or period yet. */
TAVIX_HOST_API tavix_host_study_request tavix_host_study_defaults(void);

/* One cycle's row.  A rejected cycle, or one without a valid sample, has
 * NaN amplitude, phase and gain; its offset is the mean (NaN without a
 * valid sample).  A far cycle (the eye's or the target's accepted sine far
 * from its least-squares sine) has NaN gain and phase lag unless the
 * request keeps far cycles. */
typedef struct tavix_host_cycle {
    int32_t trial; /* index into the study's trial names; -1: none */
    int32_t cycle; /* from 1, counted per trial */
    int32_t start, end; /* its first and last rows */
    int32_t valid;
    int32_t missing;        /* places of its grid no row is stamped at */
    int32_t outcome;        /* of the eye's fit */
    int32_t findings;       /* of the eye's fit */
    int32_t notices;        /* of the eye's fit, counted (Linux) */
    int32_t target_outcome; /* of the target's fit; -1 without a target */
    int32_t target_notices;
    float amplitude, phase, offset, lsq_ratio;
    int32_t far;     /* 1: far (TAVIX_HOST_FAR_FROM_LEAST_SQUARES of the eye's or the target's fit) */
    float gain;      /* eye's amplitude over the target's; NaN unless both fits were accepted */
    float phase_lag; /* the target's phase less the eye's, radians in (-pi, pi]; NaN likewise */
    float lsq_amplitude, lsq_phase, lsq_offset; /* the eye's least-squares sine, as tavix_host_fit's */
    /* Desaccaded: the samples of the cycle its saccades took (-1: not
     * desaccaded); with a target, the ratio of the amplitudes of the
     * least-squares sines at the cycle's frequency of the eye's velocity
     * and of the target's (the velocity policy on the desaccaded mask, over
     * the samples where both are formed) and the target's phase less the
     * eye's, whatever the fits' outcome (NaN otherwise). */
    int32_t saccade_samples;
    float velocity_gain, velocity_phase_lag;
} tavix_host_cycle;

typedef struct tavix_host_study tavix_host_study;

typedef struct tavix_host_study_view {
    int32_t cycle_count;
    const tavix_host_cycle* cycles;
    int32_t period;     /* in samples */
    int32_t has_target; /* gain and phase_lag are columns */
    int32_t by_trial;   /* the cycles are counted per trial (a first column "trial") */
    int32_t trial_count;
    const char* const* trial_names;
    int32_t note_count; /* what tavix says on standard error of the reading */
    const char* const* notes;
    const char* time_unit;
    int32_t column_count; /* the columns of the table as tavix writes them */
    const char* const* column_names;
    int32_t out_of_order_count; /* samples whose stamp does not increase (made invalid) */
    const int32_t* out_of_order;
} tavix_host_study_view;

/* The study of a recording file: the column `column` (null: x) and, when
 * not null, `target`, read as `read` says (its columns ignored). */
TAVIX_HOST_API int32_t tavix_host_study_file(const tavix_host_read_request* read, const char* column,
                                             const char* target, const tavix_host_study_request* request,
                                             tavix_host_study** study);
/* The study of arrays of `count` samples: stamps (time_unit "s", "ms",
 * "us", or null: from the median interval), x and an optional target
 * (null), and a mask (null: every sample valid).  As from a file, a sample
 * is invalid where a stamp or value is not finite or the stamp does not
 * increase. */
TAVIX_HOST_API int32_t tavix_host_study_series(const double* time, const float* x, const float* target,
                                               const uint8_t* mask, int32_t count, const char* time_unit,
                                               const tavix_host_study_request* request, tavix_host_study** study);
TAVIX_HOST_API const tavix_host_study_view* tavix_host_study_view_of(const tavix_host_study* study);
TAVIX_HOST_API void tavix_host_study_free(tavix_host_study* study);

/* ---------------------------------------------------------------------------
 * Time stamps (README "Time").
 */
typedef struct tavix_host_stamps {
    char unit[4];           /* "s", "ms" or "us": as given, else from the median interval */
    double median_interval; /* of successive finite stamps, in their unit; 0 for fewer than two */
    int32_t out_of_order;   /* stamps that do not increase: their samples are invalid */
} tavix_host_stamps;

/* Describes `count` stamps; usable[i] (when not null) is 1 where stamp i
 * is finite and later than every stamp before it, else 0.  BAD_INPUT for a
 * unit that is none of the three. */
TAVIX_HOST_API int32_t tavix_host_time_stamps(const double* time, int32_t count, const char* time_unit,
                                              tavix_host_stamps* stamps, uint8_t* usable);

/* The float32 stamps a routine takes: from the first finite stamp, in
 * milliseconds or in mean intervals, whichever holds the intervals between
 * neighbours better; `per_second` float units make a second; `error` is
 * the largest error of such an interval beyond what the stamps hold, as a
 * fraction of the median interval, at the later sample `worst` (-1: none).
 * Beyond 1e-4 (TAVIX_HOST_STAMP_TOLERANCE) tavix refuses them. */
#define TAVIX_HOST_STAMP_TOLERANCE 1e-4
TAVIX_HOST_API int32_t tavix_host_float_stamps(const double* time, int32_t count, const char* time_unit, float* values,
                                               double* per_second, double* error, int32_t* worst);

/* ---------------------------------------------------------------------------
 * Velocity (README "Velocity"): CalcVelocity_Lib over `count` samples,
 * positions per second, NaN where tavix leaves the cell empty: the routine
 * is called on each stretch between breaks in the stamps (successive
 * stamps more than 1.5 median intervals apart, TAVIX_HOST_BREAK_INTERVALS),
 * and a velocity is formed only where it averaged a whole window of
 * quotients of valid samples (or, with a window of 0 or 1, where it formed
 * the quotient so).  centres (when not null) receives the time of each
 * velocity's window centre (NaN where no velocity is formed), strictly
 * increasing over the velocities formed.  A sample is invalid where its
 * mask byte is, where its position or stamp is not finite, or where its
 * stamp does not increase.  BAD_INPUT, naming the sample, when the float
 * stamps cannot hold the sampling interval to 1e-4 of it.
 */
#define TAVIX_HOST_BREAK_INTERVALS 1.5
TAVIX_HOST_API int32_t tavix_host_velocity(const float* position, const double* time, const uint8_t* mask,
                                           int32_t count, int32_t window, const char* time_unit, float* velocity,
                                           double* centres);

/* ---------------------------------------------------------------------------
 * The correlation check beside CorrCoefficient_Lib's r of samples
 * first..last (counted where the mask byte is not 0): `valid` the samples
 * counted, `varies` bit 0 a, bit 1 b, `in_double` r formed in double about
 * the means (NaN without variation).  Returns 1 when `r` lies more than
 * 1e-3 from it (tavix then says so), else 0.
 */
TAVIX_HOST_API int32_t tavix_host_correlation_check(const float* a, const float* b, const uint8_t* mask, int32_t first,
                                                    int32_t last, float r, int32_t* valid, int32_t* varies,
                                                    double* in_double);

/* ---------------------------------------------------------------------------
 * Cross-correlation as tavix xcorr forms it: CrossCorrelate of a and b
 * (`count` samples each; circular: b read as periodic with wrap_length, 1
 * to count, as the routine reads it) over lags -L to L - 1, L the smaller
 * of max_lag and count / 2, and beside it Pearson's r of each lag over the pairs that lag
 * overlaps, in double (the routine's linear mode divides every lag by one
 * norm of the whole series, not by its count of pairs, which favours short
 * lags).  curve and pearson receive 2 L values, peak the routine's peak lag
 * and pearson_peak the lag of the largest r (L when every r is NaN).  A
 * sample that is not finite makes every lag of the routine NaN: it is
 * refused (BAD_INPUT, the message naming it) unless mask_not_finite, which
 * counts it as the mean of its series' finite samples (Pearson's r leaves
 * its pairs out).
 */
TAVIX_HOST_API int32_t tavix_host_cross_correlation(const float* a, const float* b, int32_t count, int32_t max_lag,
                                                    int32_t circular, int32_t wrap_length, float normaliser,
                                                    int32_t mask_not_finite, float* curve, double* pearson,
                                                    int32_t* peak, int32_t* pearson_peak);

/* ---------------------------------------------------------------------------
 * Saccades (README "Saccades"): detection by a velocity threshold, in
 * double, over the 5-sample window of (micro)saccade research; blinks and
 * invalid samples end a saccade and are never part of one.  Desaccading
 * takes out the samples of each saccade widened by a margin in time on
 * either side, within its trial.
 */

/* The parameters, each with its name (the binding's keyword; tavix's
 * option with '-' for '_'), unit, default and help: the one list tavix's
 * help and the binding's keywords come from. */
typedef struct tavix_host_saccade_parameter {
    const char* name;
    const char* unit;         /* "" for a word */
    const char* words;        /* a word's choices, '|' between them, the default first; "" for a number */
    const char* default_text; /* the default as help shows it: "median", "6", "1.5" */
    double value;             /* a number's default */
    double lowest;            /* a number's smallest value taken; only above it when `above` */
    int32_t above;
    int32_t whole; /* a count */
    const char* help;
} tavix_host_saccade_parameter;

/* The parameters, *count of them, in the order tavix's help lists them. */
TAVIX_HOST_API const tavix_host_saccade_parameter* tavix_host_saccade_parameters(int32_t* count);

enum { TAVIX_HOST_SACCADES_MEDIAN = 0, TAVIX_HOST_SACCADES_VELOCITY = 1 };

typedef struct tavix_host_saccade_settings {
    int32_t method; /* TAVIX_HOST_SACCADES_MEDIAN: lambda; TAVIX_HOST_SACCADES_VELOCITY: threshold */
    double lambda;
    double threshold;              /* position units per second */
    int32_t min_duration, min_gap; /* samples */
    double break_interval;         /* median intervals */
    double margin_ms;              /* of desaccading */
} tavix_host_saccade_settings;

/* The parameters' defaults. */
TAVIX_HOST_API tavix_host_saccade_settings tavix_host_saccade_defaults(void);

typedef struct tavix_host_saccade {
    int32_t trial;                  /* index into the trial names; -1: a recording without trials */
    int32_t onset, offset;          /* its first and last sample, inclusive */
    double onset_time, offset_time; /* their stamps, as read */
    double duration_ms;             /* from the onset's stamp to the offset's */
    /* Formed in double and rounded to float, as tavix writes them (the C
     * libraries' hypot and atan2 differ in their last bits between Linux
     * and Windows, which a float does not keep): */
    float amplitude;     /* from the position at onset to that at offset */
    float peak_velocity; /* position units per second */
    float direction;     /* degrees within (-180, 180], from +x towards +y (in pixels, 90 is down) */
} tavix_host_saccade;

/* The thresholds a trial was judged by, position units per second. */
typedef struct tavix_host_saccade_thresholds {
    int32_t trial; /* as a saccade's */
    int32_t first, last;
    double x, y;
} tavix_host_saccade_thresholds;

typedef struct tavix_host_saccades tavix_host_saccades;

typedef struct tavix_host_saccades_view {
    int32_t saccade_count; /* in the order of their onsets */
    const tavix_host_saccade* saccades;
    int32_t threshold_count; /* one per trial */
    const tavix_host_saccade_thresholds* thresholds;
    int32_t samples;
    const uint8_t* marks; /* 1 where desaccading takes the sample out (the margin widening each saccade) */
    int32_t trial_count;
    const char* const* trial_names;
    const char* time_unit;
    const char* position_unit; /* "deg" or "px" */
    int32_t note_count;        /* what tavix says on standard error of the reading */
    const char* const* notes;
    int32_t column_count; /* the columns of the table as tavix saccades writes them */
    const char* const* column_names;
} tavix_host_saccades_view;

/* The saccades of a recording file: its x_column and y_column (null: x, y)
 * with its time stamps, read as `read` says (its columns ignored).
 * BAD_INPUT for refused settings, in tavix's words. */
TAVIX_HOST_API int32_t tavix_host_saccades_file(const tavix_host_read_request* read,
                                                const tavix_host_saccade_settings* settings,
                                                tavix_host_saccades** saccades);
/* The saccades of arrays of `count` samples: positions x and y in one unit
 * (degrees or pixels: the unit of the velocities), stamps (time_unit "s",
 * "ms", "us", or null: from the median interval), a mask (null: every
 * sample valid) and each sample's trial (null: one trial); a sample whose
 * stamp does not increase is invalid, as in a file. */
TAVIX_HOST_API int32_t tavix_host_saccades_series(const double* x, const double* y, const double* time,
                                                  const uint8_t* mask, const int32_t* trials, int32_t count,
                                                  const char* time_unit, const tavix_host_saccade_settings* settings,
                                                  tavix_host_saccades** saccades);
TAVIX_HOST_API const tavix_host_saccades_view* tavix_host_saccades_view_of(const tavix_host_saccades* saccades);
TAVIX_HOST_API void tavix_host_saccades_free(tavix_host_saccades* saccades);

/* ---------------------------------------------------------------------------
 * Smoothing: Filter_Lib of `count` samples with
 * `kernel_length` (1 to count) weights into `out`, where an output position
 * whose window source[i - k/2, i - k/2 + k) holds a NaN or infinite sample
 * is smoothed as an invalid one (the held value), so that no non-finite
 * sample reaches an output; a null mask makes every position valid.
 * `written` receives how many leading entries of `out` the routine wrote
 * (the first k/2 copies of the source); the last k - k/2 keep what they
 * held.  The weights are the caller's to check: finite, not summing to 0.
 */
TAVIX_HOST_API int32_t tavix_host_filter(const float* source, const uint8_t* mask, int32_t count, const float* kernel,
                                         int32_t kernel_length, float* out, int32_t* written);

/* ---------------------------------------------------------------------------
 * A study's manifest, as `tavix study MANIFEST` reads it (README "Studies"):
 * one row a recording, its file relative to the manifest, its own settings
 * and its grouping cells.  A setting is named as tavix's long option without
 * its dashes ("time-unit", "screen-cm"), with its text as tavix reads it (a
 * flag "yes" or "no"); the settings given here stand where a row leaves its
 * cell empty, as the command line's do.  A setting that cannot be read here
 * is named in the message with '_' for '-' (as a Python keyword).
 */
typedef struct tavix_host_manifest tavix_host_manifest;

typedef struct tavix_host_manifest_row {
    int32_t line;              /* of the manifest */
    const char* file;          /* as its cell names it */
    const char* path;          /* the file read: relative to the manifest's folder */
    const char* const* groups; /* its grouping cells, in group_names' order */
    int32_t problem_count;     /* what cannot be used of the row: "MANIFEST:LINE: ..." each */
    const char* const* problems;
} tavix_host_manifest_row;

typedef struct tavix_host_manifest_view {
    int32_t group_count;
    const char* const* group_names;
    int32_t row_count;
    const tavix_host_manifest_row* rows;
    int32_t column_count; /* the study table's columns after file and the grouping columns */
    const char* const* column_names;
} tavix_host_manifest_view;

TAVIX_HOST_API int32_t tavix_host_read_manifest(const char* path, int32_t setting_count, const char* const* names,
                                                const char* const* texts, tavix_host_manifest** manifest);
TAVIX_HOST_API const tavix_host_manifest_view* tavix_host_manifest_view_of(const tavix_host_manifest* manifest);
TAVIX_HOST_API void tavix_host_manifest_free(tavix_host_manifest* manifest);

/* The study of the manifest's row `row` (from 0), as `tavix study` fits
 * it (with FitToSine2CosCycle when full_sweep is not 0): its recording read
 * and its range chosen as its settings say, its target's cells empty (NaN)
 * where the recording lacks the target column (a note says so), and the
 * frequency of its cycles in hertz in *frequency_hz.  BAD_INPUT with the
 * row's problems, or when its recording cannot be read. */
TAVIX_HOST_API int32_t tavix_host_manifest_study(const tavix_host_manifest* manifest, int32_t row, int32_t full_sweep,
                                                 const volatile int* cancel, double* frequency_hz,
                                                 tavix_host_study** study);

/* The phase lags (radians) in milliseconds at `frequency_hz`, as a study
 * table's lag_ms: NaN where either is not finite. */
TAVIX_HOST_API void tavix_host_lag_ms(const float* phase_lag, int32_t count, double frequency_hz, float* lag_ms);

/* The summary of a study by group and frequency, as `tavix study
 * --summary` writes it: `group_names` the grouping columns,
 * `group_cells` each recording's cells of them (recording_count rows of
 * group_count, row by row), and per cycle its recording (an index), its
 * frequency, its outcome's words, whether it is far (null: none), its
 * gain, phase lag and lag in ms (NaN where none), and of a desaccaded
 * study its velocity gain and velocity phase lag (null: not desaccaded).
 * The view holds the table's cells as tavix writes them. */
typedef struct tavix_host_summary tavix_host_summary;

typedef struct tavix_host_summary_view {
    int32_t column_count;
    const char* const* column_names;
    int32_t row_count;
    const char* const* cells; /* row by row, column_count a row */
} tavix_host_summary_view;

TAVIX_HOST_API int32_t tavix_host_summarize(int32_t group_count, const char* const* group_names,
                                            int32_t recording_count, const char* const* group_cells,
                                            int32_t cycle_count, const int32_t* recording, const double* frequency,
                                            const char* const* outcome, const uint8_t* far, const float* gain,
                                            const float* phase_lag, const float* lag_ms, const float* velocity_gain,
                                            const float* velocity_phase_lag, tavix_host_summary** summary);
TAVIX_HOST_API const tavix_host_summary_view* tavix_host_summary_view_of(const tavix_host_summary* summary);
TAVIX_HOST_API void tavix_host_summary_free(tavix_host_summary* summary);

#ifdef __cplusplus
}
#endif

#endif /* TAVIX_HOST_H */
