// Helpers of the descriptor-table tests: one fixture over two back ends, the
// container format in a file made by the test and the in-memory test format
// loaded at run time through the ...WithMethods forms.
#pragma once

#include "kdsc_table.h"
#include "kgda_convert.h"
#include "ktxt_string.h"

#include "../../hfa/tests/hfa_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace table_test {

using basalt_test::LogRecorder;
using basalt_test::Narrow;
using hfa_test::Report;
using hfa_test::T;
using TChar = Ktxt_TChar;
using ktxt::TString;

// The in-memory format ("mem_format") or its variant that adjusts its own
// rows ("mem_adjust").
inline std::string MemFormatPath(const char *name = "mem_format") {
  const char *dir = std::getenv("DSC_TEST_TABLE_FORMATS");
  return std::string(dir ? dir : ".") + "/" + name + ".so";
}

// An in-memory format's control functions (each loaded once for the process).
struct MemFormat {
  void *module = nullptr;
  void (*fail)(const char *) = nullptr;
  void (*reset)() = nullptr;
  void (*setNow)(int64_t) = nullptr;

  template <typename F>
  F Find(const char *name) const {
    return module ? reinterpret_cast<F>(::dlsym(module, name)) : nullptr;
  }
  static MemFormat Load(const char *name) {
    MemFormat f;
    f.module = ::dlopen(MemFormatPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    using Hooks = void (*)(void *(*)(size_t));
    if (auto hooks = f.Find<Hooks>("mem_Hooks")) hooks(kmsc_HeapMalloc);
    f.fail = f.Find<void (*)(const char *)>("mem_Fail");
    f.reset = f.Find<void (*)()>("mem_Reset");
    f.setNow = f.Find<void (*)(int64_t)>("mem_SetNow");
    return f;
  }
  static MemFormat &Get() {
    static MemFormat format = Load("mem_format");
    return format;
  }
  static MemFormat &Adjusting() {
    static MemFormat format = Load("mem_adjust");
    return format;
  }
};

enum class Backend { kContainer, kMemory };

inline std::string BackendName(const ::testing::TestParamInfo<Backend> &info) {
  return info.param == Backend::kContainer ? "Container" : "Memory";
}

// A fixture whose tests run over both back ends.
class TableTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    Report r;
    if (container()) {
      m_file = hfa_test::NewOpenFile(m_folder, "t.img", r);
      ASSERT_NE(m_file, nullptr) << r.Joined();
      ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr), nullptr);
      ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, "layer", "Node"));
    } else {
      MemFormat &f = MemFormat::Get();
      ASSERT_NE(f.fail, nullptr) << MemFormatPath();
      f.reset();
      f.fail(nullptr);
      f.setNow(0);
    }
  }
  void TearDown() override {
    for (auto *c : m_columns) kdsc_ColumnClose(c, nullptr);
    for (auto *t : m_tables) kdsc_TableClose(t, nullptr);
    if (m_file) {
      Report r;
      EXPECT_EQ(khfa_FileClose(m_file, &r), 0) << r.Joined();
    }
    if (!container()) MemFormat::Get().fail(nullptr);
  }

  bool container() const { return GetParam() == Backend::kContainer; }
  TString MemLibrary() const { return T(MemFormatPath()); }
  // The table name as the format knows it.
  std::string Path(const std::string &name) const { return container() ? ":layer:" + name : name; }

  // A new table (not kept by the fixture); NULL with the chain in r.
  Kdsc_DescriptorTable *Create(const std::string &name, int rows, Kdsc_BinFunction *bf, Report &r,
                               void *options = nullptr) {
    if (container() && !options) return kdsc_TableCreate(m_file, T(":layer").c_str(), T(name).c_str(), 4, rows, bf, &r);
    return kdsc_TableCreateWithMethods(m_file, container() ? KTXT_T("BasaltU.dll") : MemLibrary().c_str(),
                                       container() ? KTXT_T("kdsc_HFA") : KTXT_T("mem_"), 0, T(Path(name)).c_str(),
                                       rows, bf, &r, options);
  }
  // Over the container, through its front end unless a bin function is given.
  Kdsc_DescriptorTable *Open(const std::string &name, Kdsc_BinFunction *bf, Report &r) {
    if (container() && !bf) return kdsc_TableOpen(m_file, nullptr, T(Path(name)).c_str(), KHFA_SEEK_PATH, &r);
    return OpenWithMethods(name, bf, r);
  }
  Kdsc_DescriptorTable *OpenWithMethods(const std::string &name, Kdsc_BinFunction *bf, Report &r) {
    return kdsc_TableOpenWithMethods(m_file, container() ? KTXT_T("BasaltU.dll") : MemLibrary().c_str(),
                                     container() ? KTXT_T("kdsc_HFA") : KTXT_T("mem_"), 0, T(Path(name)).c_str(), bf,
                                     &r, nullptr);
  }
  // A table kept by the fixture (closed at the end).
  Kdsc_DescriptorTable *Table(const std::string &name, int rows, Kdsc_BinFunction *bf = nullptr) {
    Report r;
    Kdsc_DescriptorTable *t = Create(name, rows, bf, r);
    EXPECT_NE(t, nullptr) << r.Joined();
    if (t) m_tables.push_back(t);
    return t;
  }
  Kdsc_DescriptorColumn *Column(Kdsc_DescriptorTable *t, const std::string &name, int type, int chars = 0) {
    Report r;
    Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, T(name).c_str(), type, chars, &r);
    EXPECT_NE(c, nullptr) << name << ": " << r.Joined();
    if (c) m_columns.push_back(c);
    return c;
  }
  // Hands a column to the fixture for closing.
  Kdsc_DescriptorColumn *Keep(Kdsc_DescriptorColumn *c) {
    if (c) m_columns.push_back(c);
    return c;
  }
  void Forget(Kdsc_DescriptorColumn *c) {
    for (auto &kept : m_columns)
      if (kept == c) kept = nullptr;
  }
  void Forget(Kdsc_DescriptorTable *t) {
    for (auto &kept : m_tables)
      if (kept == t) kept = nullptr;
  }
  void FailMethod(const char *method) { MemFormat::Get().fail(method); }

  hfa_test::Folder m_folder;
  Khfa_File *m_file = nullptr;
  std::vector<Kdsc_DescriptorTable *> m_tables;
  std::vector<Kdsc_DescriptorColumn *> m_columns;
};

// An owned one-column table array.
class Array {
 public:
  Array(int rows, Kgda_PixelType type)
      : m_data(kgda_BaseDataCreate(rows, 1, type, KGDA_TABLE_OBJECT, nullptr, nullptr)) {}
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
  ~Array() { kgda_BaseDataDelete(m_data, nullptr); }
  Kgda_BaseData *get() const { return m_data; }
  template <typename V>
  V &at(int i) const {
    return reinterpret_cast<V *>(m_data->data)[i];
  }
  void SetText(int i, const char *text) {
    TChar *&slot = at<TChar *>(i);
    kmsc_HeapFree(slot);
    slot = text ? kstr_Duplicate(T(text).c_str()) : nullptr;
  }
  std::string Text(int i) const {
    TChar *s = at<TChar *>(i);
    return s ? basalt_test::Narrow(s) : std::string("<none>");
  }

 private:
  Kgda_BaseData *m_data;
};

// True when some line of the log holds part.
inline bool Logged(LogRecorder &log, const std::string &part) { return log.Joined().find(part) != std::string::npos; }

// True when some report of the chain holds part.
inline bool Holds(const Report &r, const std::string &part) { return r.Joined().find(part) != std::string::npos; }

}  // namespace table_test
