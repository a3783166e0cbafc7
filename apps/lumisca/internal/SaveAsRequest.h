// A Save As request and its way to the writer: the request records, their
// sizing and options, the preparation of the algorithm copy, and the writer
// that runs on the status dialog's worker thread. Seen by the program and
// by its Save As benchmark; the dialog-side helpers are in src/SaveAs.h.
//
// A request (SaveAsInfo) is made on the user-interface thread by the
// document's save override, filled by the options dialog, and then handed
// whole to the worker, which owns it until it ends. The worker never touches
// a widget: everything it reports goes through a SaveSink, which the status
// dialog implements with queued calls to the user-interface thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "mapvale/records.h"

// Output kinds of a request.
enum : int { kOutputRgb = 1, kOutputMultiLayer = 3, kOutputGreyscale = 4 };

// One offered output kind {kind, name}; a list ends with {0, nullptr}.
struct SaveAsOutputKind {
  int kind;
  const char* name;
};

// The format-dependent choices of the options dialog.
struct SaveAsOpt {
  // Bit 0 offers the output-type list, bit 1 the data-type list, bit 2 says
  // that defaultNull is meaningful.
  int32_t flags = 255;
  const SaveAsOutputKind* outputKinds = nullptr;
  // Bit i-1 allows entry i of kv_CellType.
  int32_t dataTypeMask = 0;
  float defaultNull = 0.0f;
  // Replaced by the translator's own options dialog.
  uint8_t quality = 100;
};

// One Save As request. It owns its algorithm copy, output path and options.
struct SaveAsInfo {
  SaveAsInfo() = default;
  ~SaveAsInfo();
  SaveAsInfo(const SaveAsInfo&) = delete;
  SaveAsInfo& operator=(const SaveAsInfo&) = delete;

  int initialised = 0;
  int32_t width = 0;   // cells per line
  int32_t height = 0;  // lines
  double nullValue = 0.0;
  int nullInUse = 0;
  int cellType = 2;
  // Last percentage the writer reported.
  std::atomic<int> progress{0};
  uint64_t estimatedSize = 0;
  double cellWidth = 0.0;
  double cellHeight = 0.0;
  int resX = 96;
  int resY = 96;
  int outputKind = 0;
  Algorithm* alg = nullptr;              // engine copy (cp_algorithm)
  char* path = nullptr;                  // engine text (strsave)
  TranslatorInfo* translator = nullptr;  // engine's; null = the engine's own .kvh
  uint8_t keepAspect = 1;
  int bandCount = 0;
  std::unique_ptr<SaveAsOpt> options;
  int translatorOutputKind = 0;
  RasterFeatureSet featureSet{};
  uint8_t defaultsInUse = 0;

  QString Path() const { return QString::fromUtf8(path ? path : ""); }
};

// What the writer reports while it runs on the worker thread. All calls
// come from the worker.
class SaveSink {
 public:
  virtual ~SaveSink() = default;
  // Returns and clears a pending cancel request.
  virtual bool TakeCancel() = 0;
  // A whole percentage, only when it grows.
  virtual void Progress(int percentage) = 0;
  // A message for the user (shown by the user-interface thread).
  virtual void Message(const QString& text, unsigned type, const QString& caption) = 0;
};

namespace saveas {

// Progress 0, translator by the path's extension, default size, defaults,
// band count (probed for single-band algorithms), output kinds 0.
void InitialSizing(SaveAsInfo& info, TranslatorInfo* translators);

// Fills the options record for the request's translator. False (after a
// message) when the record is missing.
bool SetupSaveAsOpt(SaveAsInfo* info);

// Prepares the algorithm copy for writing with the dialog's choices already
// stored in the request. False (after a message) without a request or an
// algorithm.
bool PrepareAlgorithm(SaveAsInfo* info);

// Writes the file the request describes. Runs on the worker thread; what
// it has to say goes to the sink. A cancelled or failed write leaves no
// partial output behind; a file that was at the target before the save
// started is only replaced by a complete output.
void WriteSaveAs(SaveAsInfo& info, SaveSink& sink);

}  // namespace saveas
