// The kernels' registration point for the data arrays and the matrix layer (see
// kgda_kernel_services.h). Constant-initialised, so registering works before
// any static constructor.
#include "kgda_kernel_services.h"

#include <atomic>

namespace kgda::services {
namespace {

DataArrayServices g_services{};
std::atomic<const DataArrayServices *> g_registered{nullptr};
MatrixServices g_matrixServices{};
std::atomic<const MatrixServices *> g_matrixRegistered{nullptr};

}  // namespace

void RegisterDataArrayServices(const DataArrayServices &services) {
  g_services = services;
  g_registered.store(&g_services, std::memory_order_release);
}

const DataArrayServices *DataArrays() { return g_registered.load(std::memory_order_acquire); }

void RegisterMatrixServices(const MatrixServices &services) {
  g_matrixServices = services;
  g_matrixRegistered.store(&g_matrixServices, std::memory_order_release);
}

const MatrixServices *Matrices() { return g_matrixRegistered.load(std::memory_order_acquire); }

}  // namespace kgda::services
