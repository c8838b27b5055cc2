/*
 * Tharnic: the numeric support library that Velmora is built on.
 */
#ifndef THARNIC_H
#define THARNIC_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(THARNIC_BUILDING_LIBRARY)
#    define THARNIC_API
#  else
#    define THARNIC_API __declspec(dllimport)
#  endif
#elif defined(THARNIC_BUILDING_LIBRARY)
#  define THARNIC_API __attribute__((visibility("default")))
#else
#  define THARNIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Pi to double precision. A variable, read through its address. */
THARNIC_API extern const double TharnicPi;

/* Absolute tolerance of TharnicIsEqual. */
#define THARNIC_EQUAL_TOLERANCE 1e-10

/* Nonzero when |value - reference| <= THARNIC_EQUAL_TOLERANCE, else 0. */
THARNIC_API int TharnicIsEqual(double value, double reference);

/* Otsu level of count int32 values: the first value of the upper class (values below
 * it form the lower class). Returns 0 for a null array or count < 1, and the value
 * itself when all values are equal. */
THARNIC_API int TharnicThresholdInts(const int32_t *values, int32_t count);

/* Otsu level of count bytes, as TharnicThresholdInts. */
THARNIC_API int TharnicThresholdBytes(const uint8_t *values, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* THARNIC_H */
