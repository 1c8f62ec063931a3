/* A host program in C: calls three routines and checks what they return. */
#include <stdio.h>

#include "Tavix_Lib.h"

int main(void) {
    /* The last byte counts as signed -1, so the sum is 1 + 0 + 1 + 1 - 1 = 2; read unsigned it
       would be 258. */
    const uint8_t valid[] = {1, 0, 1, 1, 0xFF};
    const float a[] = {1.0f, 2.0f, 3.0f};
    /* Each b is 2a + 1, a rising line, so Pearson r is 1. */
    const float b[] = {3.0f, 5.0f, 7.0f};
    const uint8_t all[] = {1, 1, 1};
    float xy[] = {1.0f, 0.0f};
    const float angle = 0.0f;

    const int32_t sum = SumByteArry(valid, 5);
    const float r = CorrCoefficient_Lib(a, b, all, 0, 2);
    const int32_t rotated = RotateEye_Lib(xy, 1, &angle);
    printf("SumByteArry %d, CorrCoefficient_Lib %g, RotateEye_Lib %d\n", (int)sum, (double)r, (int)rotated);
    /* Floats are compared exactly: a turn by 0 degrees must leave (1, 0) unchanged. */
    if (sum != 2 || r != 1.0f || rotated != 1 || xy[0] != 1.0f || xy[1] != 0.0f) {
        printf("consumer: unexpected results\n");
        return 1;
    }
    printf("consumer: ok\n");
    return 0;
}
