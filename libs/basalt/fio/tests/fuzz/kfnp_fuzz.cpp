// Crafted names for the file-name, node-path and file-node-list grammar:
// names come from data files, so every operation must answer or report,
// never crash. The input is cut at its first line feed into a name and a
// second text used as data for the set operations.
#include "kfnp.h"
#include "kmsc.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using ktxt::TString;

void Drop(Ktxt_TChar *s) { kmsc_HeapFree(s); }

void Exercise(const TString &name, const TString &data) {
  Kerr_ErrorReport *err = nullptr;
  const Ktxt_TChar *n = name.c_str(), *d = data.c_str();
  for (int count : {-2, -1, 0, 1, 3}) {
    for (int mask = 1; mask < 32; ++mask) {
      Drop(kfnp_FileNameGet(n, mask, count, &err));
      kerr_DeleteErrorReportEx(&err);
      Drop(kfnp_FileNameSet(n, d, mask, count, &err));
      kerr_DeleteErrorReportEx(&err);
    }
    for (int mask : {0x40, 0x80, 0x100, 0xc0, 0x180, 0x1c0}) {
      Drop(kfnp_NodePathGet(n, mask, count, &err));
      kerr_DeleteErrorReportEx(&err);
      Drop(kfnp_NodePathSet(n, d, mask, count, &err));
      kerr_DeleteErrorReportEx(&err);
    }
    for (int mask : {31, 32, 63, 448, 511}) {
      Drop(kfnp_FileNodeListGet(n, mask, count, count, &err));
      kerr_DeleteErrorReportEx(&err);
      Drop(kfnp_FileNodeListSet(n, d, mask, count, count, &err));
      kerr_DeleteErrorReportEx(&err);
    }
  }
  kfnp_FileNodeListLength(n, -1, &err);
  kerr_DeleteErrorReportEx(&err);
  Drop(kfnp_NodePathPath(n, &err));
  kerr_DeleteErrorReportEx(&err);
  kfnp_FreeNodeList(kfnp_FileNodeParseEx(n, &err), nullptr);
  kerr_DeleteErrorReportEx(&err);
  kfnp_FreeNodeName(kfnp_NodeNameParse(n, &err), nullptr);
  Drop(kfnp_FileNameExternalToInternal(n, &err));
  kerr_DeleteErrorReportEx(&err);
  Drop(kfnp_MakeValidFileName(n, &err));
  Drop(kfnp_PathJoin(n, d, &err));
  kfnp_FileNameCompare(n, d);
  kfnp_FileNameLengthX(n);
  kfnp_FileNameContainsValidCharacters(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (size > 512) return 0;
  std::string text(reinterpret_cast<const char *>(bytes), size);
  text = text.substr(0, text.find('\0'));
  const size_t cut = text.find('\n');
  const std::string name = text.substr(0, cut);
  const std::string data = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  Exercise(ktxt::twiden(name), ktxt::twiden(data));
  return 0;
}
