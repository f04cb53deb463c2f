// The row kernels a test can run here, and a scope that forces one of them
// (and puts the library's own choice back at its end).
#ifndef TAVREL_TESTS_ROWCODEKERNELS_H
#define TAVREL_TESTS_ROWCODEKERNELS_H

#include "RowKernels.h"

#include <string>
#include <vector>

// Every kernel this build and CPU can run, the plain one first.
inline std::vector<int> SupportedRowKernels()
{
    std::vector<int> kernels;
    for (int k = 0; k < IMG_ROWKERNEL_COUNT; ++k)
        if (IMG_RowKernelSupported(k))
            kernels.push_back(k);
    return kernels;
}

class ForcedRowKernel {
public:
    explicit ForcedRowKernel(int kernel) : ok_(IMG_SelectRowKernel(kernel)) {}
    ~ForcedRowKernel() { IMG_SelectRowKernel(-1); }
    ForcedRowKernel(const ForcedRowKernel&) = delete;
    ForcedRowKernel& operator=(const ForcedRowKernel&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

inline std::string RowKernelLabel(int kernel)
{
    return std::string("kernel ") + IMG_RowKernelName(kernel);
}

#endif
