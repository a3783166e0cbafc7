/* Owners for the engine's records in C++ code: std::unique_ptr with a deleter
 * that calls the record's own release (kf_dshdr, kf_algorithm, vds_close,
 * safe_free, ...), so that a record is freed once on every path out of a
 * scope instead of by a free written before each return.
 *
 *   mvl::HeaderPtr header;
 *   if (int rc = kg_dshdr(mvl::Out(header), path)) return rc;
 *   mvl::EngineText units(get_units_from_datum_proj(datum, proj, "meters"));
 *
 * Every deleter accepts null. Header-only; nothing here is exported. */
#ifndef MAPVALE_OWNERS_H
#define MAPVALE_OWNERS_H

#include <memory>

#include "mapvale/mapvale.h"

namespace mvl {

// Deleters, one per release function of mapvale.h.
struct HeaderFree {
  void operator()(DatasetHeader *header) const noexcept { kf_dshdr(header); }
};
struct AlgorithmFree {
  void operator()(Algorithm *alg) const noexcept { kf_algorithm(alg); }
};
struct VdsClose {
  void operator()(VDS *vds) const noexcept { vds_close(vds); }
};
struct CoordSpaceFree {
  void operator()(CoordSpace *cspace) const noexcept { kf_coordspace(cspace); }
};
struct DSCoordFree {
  void operator()(DSCoord *coord) const noexcept { kf_dscoord(coord); }
};
struct RLSegsFree {
  void operator()(RLSegment *chain) const noexcept { kf_rlsegs(chain); }
};
// For texts and arrays the engine hands out (strsave, malloc_or_die, the
// text-returning calls): safe_free.
struct EngineFree {
  void operator()(void *pointer) const noexcept { safe_free(pointer); }
};

using HeaderPtr = std::unique_ptr<DatasetHeader, HeaderFree>;
using AlgorithmPtr = std::unique_ptr<Algorithm, AlgorithmFree>;
using VdsPtr = std::unique_ptr<VDS, VdsClose>;
using CoordSpacePtr = std::unique_ptr<CoordSpace, CoordSpaceFree>;
using DSCoordPtr = std::unique_ptr<DSCoord, DSCoordFree>;
using RLSegsPtr = std::unique_ptr<RLSegment, RLSegsFree>;
// An engine allocation of T (an array of T for engine arrays: index with
// get()[i]); EngineText is an engine text.
template <class T>
using EnginePtr = std::unique_ptr<T, EngineFree>;
using EngineText = EnginePtr<char>;
using EngineText16 = EnginePtr<char16_t>;

// Lends an owner's slot to a call that fills a `T **out` (kg_dshdr,
// kg_algorithm, PE_setup_output_dsh, utf8_decode, ...): the owner frees what
// it held, the call sees a null slot, and the owner takes whatever the slot
// holds when the full expression ends (null when the call stored nothing):
// test the owner in a later statement, not in the call's own expression
// (`if (kg_dshdr(Out(h), p) != 0 || !h)` sees h still empty).
template <class Owner>
class OutSlot {
 public:
  using Pointer = typename Owner::pointer;
  explicit OutSlot(Owner &owner) noexcept : owner_(owner), raw_(nullptr) { owner.reset(); }
  ~OutSlot() { owner_.reset(raw_); }
  OutSlot(const OutSlot &) = delete;
  OutSlot &operator=(const OutSlot &) = delete;
  operator Pointer *() noexcept { return &raw_; }

 private:
  Owner &owner_;
  Pointer raw_;
};

template <class T, class D>
OutSlot<std::unique_ptr<T, D>> Out(std::unique_ptr<T, D> &owner) noexcept {
  return OutSlot<std::unique_ptr<T, D>>(owner);
}

}  // namespace mvl

#endif /* MAPVALE_OWNERS_H */
