/*
 * Checks archive encoding, document templates and saving against real files in temporary folders.
 * The archive tests compare exact bytes and then read them back, so both the format and the round
 * trip are held fixed. The template tests open files through an application with two templates and
 * a main frame, then look at which documents, views and frames remain. The small document classes
 * fail on request and count error reports instead of showing them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "mfc/app.h"
#include "mfc/doc.h"
#include "mfc/wnd.h"

namespace {

using mfc::CArchive;

// Takes ints so that values such as 0xFF can be listed without a narrowing error; each keeps its
// low eight bits.
QByteArray Bytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int v : b) out.append(static_cast<char>(v));
  return out;
}

// Lengths up to 254 take one byte. From 255 on, 0xFF is followed by a 16-bit length, low byte
// first, up to 0xFFFD. 0xFFFE in that place marks wide text, so a length of 0xFFFE needs FF FF FF
// and then 32 bits.
TEST(Archive, StringLengthPrefixForms) {
  struct Case {
    const char* name;
    int length;
    QByteArray prefix;
  } cases[] = {
      {"empty", 0, Bytes({0})},
      {"short", 254, Bytes({0xFE})},
      {"byte_limit", 255, Bytes({0xFF, 0xFF, 0x00})},
      {"word", 0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
      {"dword", 0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text(c.length, QChar('x'));
    QByteArray data;
    {
      // Archive and buffer end with this block, so the bytes are complete before they are
      // compared.
      QBuffer buf(&data);
      buf.open(QIODevice::WriteOnly);
      CArchive ar(&buf, CArchive::store);
      ar.WriteString(text);
    }
    EXPECT_EQ(data.left(c.prefix.size()), c.prefix);
    EXPECT_EQ(data.size(), c.prefix.size() + c.length);
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    CArchive ar(&in, CArchive::load);
    EXPECT_EQ(ar.ReadString(), text);
    EXPECT_TRUE(ar.AtEnd());
  }
}

TEST(Archive, ReadsWideTextAndNumbersLittleEndian) {
  QByteArray data;
  {
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::store);
    ar.WriteWideString(QString::fromUtf8("caf\u00e9"));
    ar.Write(1.5);
    ar.Write(int32_t{-2});
  }
  // FF FE FF announces wide text, and the next byte is its length of 4 characters.
  EXPECT_EQ(data.left(4), Bytes({0xFF, 0xFE, 0xFF, 4}));
  // The header takes 4 bytes and the four characters 2 bytes each, so the double starts at offset
  // 12. 1.5 is 0x3FF8000000000000, which puts F8 3F at the end in little-endian order.
  EXPECT_EQ(data.mid(4 + 8, 8), Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  QBuffer in(&data);
  in.open(QIODevice::ReadOnly);
  CArchive ar(&in, CArchive::load);
  EXPECT_EQ(ar.ReadString(), QString::fromUtf8("caf\u00e9"));
  EXPECT_EQ(ar.ReadDouble(), 1.5);
  EXPECT_EQ(ar.ReadInt32(), -2);
  // Everything has been consumed by now, so one more read must throw and not return a made-up
  // number.
  EXPECT_THROW(ar.ReadInt32(), mfc::CArchiveException);
}

TEST(Archive, TruncatedOrLyingLengthThrowsEndOfFile) {
  // The first input promises 5 characters and holds 2. The second promises 0x7FFFFFFF in the
  // 32-bit form and holds none, so a reader must not trust the length before the data is there.
  for (const QByteArray& data : {Bytes({5, 'a', 'b'}), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}) {
    QByteArray copy = data;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    CArchive ar(&in, CArchive::load);
    try {
      ar.ReadString();
      ADD_FAILURE() << "no exception";
    } catch (const mfc::CArchiveException& e) {
      EXPECT_EQ(e.m_cause, mfc::CArchiveException::endOfFile);
    }
  }
}

// A document that records its text file's first line; "bad" files fail.
struct TextDoc : mfc::CDocument {
  QString line;
  void Serialize(CArchive& ar) override {
    if (ar.IsLoading()) {
      line = QString::fromUtf8(ar.GetDevice()->readLine()).trimmed();
      // Throws during loading, after the file has been opened, so the caller has a half-made
      // document to undo.
      if (line == "bad") throw mfc::CFileException{};
    }
  }
  void ReportSaveLoadException(const QString&, const std::exception_ptr&, bool, const QString&) override { ++reports; }
  // Static because a document that failed to open no longer exists when the test reads the count.
  static inline int reports = 0;
};

struct PlainView : mfc::CView {
  // Fills the whole widget, as a view with an opaque paint event has to.
  void OnDraw(QPainter& p) override { p.fillRect(rect(), Qt::white); }
};

// Members are destroyed in reverse order: the frame, then the application, then the folder.
// TearDown therefore closes the documents while all three still exist.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.m_pMainWnd = &frame;
    auto make = [](unsigned id, const char* res) {
      return new mfc::CMultiDocTemplate(
          id, res, [] { return new TextDoc; }, [] { return new mfc::CMDIChildWnd; }, [] { return new PlainView; });
    };
    // The fields are separated by line breaks; the tests below depend on the extension (.txt or
    // .dat) and the file type id (T.Txt or T.Dat).
    app.AddDocTemplate(make(1, "\nTxt\nText\nText(*.txt)\n.txt\nT.Txt\nText file"));
    app.AddDocTemplate(make(2, "\nDat\nData\nData(*.dat)\n.dat\nT.Dat\nData file"));
    TextDoc::reports = 0;
  }
  void TearDown() override {
    for (auto& t : app.DocTemplates()) t->CloseAllDocuments();
    // The frame is destroyed before the application, which must not keep a pointer to it.
    app.m_pMainWnd = nullptr;
  }
  QString Write(const char* name, const char* content) {
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
  }
  QTemporaryDir dir;
  mfc::CWinApp app{"TemplateTest"};
  mfc::CMDIFrameWnd frame;
};

TEST_F(TemplateTest, MatchPrefersNativeExtensionThenFirstTemplate) {
  const auto& t = app.DocTemplates();
  mfc::CDocument* match = nullptr;
  // The upper-case extension shows that the match ignores case.
  EXPECT_EQ(t[0]->MatchDocType("/x/a.TXT", match), mfc::CDocTemplate::yesAttemptNative);
  EXPECT_EQ(t[1]->MatchDocType("/x/a.txt", match), mfc::CDocTemplate::yesAttemptForeign);
  EXPECT_EQ(t[0]->DocString(mfc::CDocTemplate::regFileTypeId), "T.Txt");

  // The text template comes first and would accept the file as foreign, yet the later template
  // wins because .dat is its own extension.
  auto* doc = dynamic_cast<TextDoc*>(app.OpenDocumentFile(Write("b.dat", "hello\n")));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetDocTemplate(), t[1].get());
  EXPECT_EQ(doc->line, "hello");
  EXPECT_EQ(doc->GetTitle(), "b.dat");
  EXPECT_EQ(app.RecentFiles().size(), 0);  // no list loaded: nothing kept

  // No template claims this extension, so the first one that accepts foreign files gets it.
  auto* other = app.OpenDocumentFile(Write("c.unknown", "x\n"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetDocTemplate(), t[0].get());
}

TEST_F(TemplateTest, OpeningAnOpenFileActivatesIt) {
  const QString path = Write("a.txt", "one\n");
  mfc::CDocument* first = app.OpenDocumentFile(path);
  ASSERT_NE(first, nullptr);
  mfc::CDocument* match = nullptr;
  EXPECT_EQ(app.DocTemplates()[0]->MatchDocType(path, match), mfc::CDocTemplate::yesAlreadyOpen);
  EXPECT_EQ(match, first);
  // The same file spelled with an extra "./" must be recognised as open, giving the same document
  // and no second frame.
  EXPECT_EQ(app.OpenDocumentFile(dir.path() + "/./a.txt"), first);
  EXPECT_EQ(frame.ChildFrames().size(), 1u);
}

TEST_F(TemplateTest, FailedOpenLeavesNoDocumentOrFrame) {
  // One file fails while being read and the other cannot be opened at all; each must report once,
  // which makes the 2 below.
  EXPECT_EQ(app.OpenDocumentFile(Write("bad.txt", "bad\n")), nullptr);
  EXPECT_EQ(app.OpenDocumentFile(dir.filePath("missing.txt")), nullptr);
  EXPECT_EQ(TextDoc::reports, 2);
  EXPECT_TRUE(app.OpenDocuments().empty());
  EXPECT_TRUE(frame.ChildFrames().empty());
}

// A document that stores a text, failing half-way when asked to.
struct SavingDoc : mfc::CDocument {
  bool failHalfWay = false;
  int reports = 0;
  void Serialize(CArchive& ar) override {
    if (!ar.IsStoring()) return;
    // Writes something before the failure, so that a save going straight to the target would
    // already have damaged the old file.
    ar.WriteString("first half");
    if (failHalfWay) throw mfc::CFileException{};
    ar.WriteString("second half");
  }
  void ReportSaveLoadException(const QString&, const std::exception_ptr&, bool, const QString&) override { ++reports; }
};

// A failed save must leave the previous contents intact and no .part file behind, and the same
// document must be able to save afterwards.
TEST(DocumentSave, WritesBesideAndRenamesLeavingNothingOnFailure) {
  QTemporaryDir dir;
  const QString path = dir.filePath("out.bin");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous contents");
  }
  SavingDoc doc;
  doc.failHalfWay = true;
  EXPECT_FALSE(doc.OnSaveDocument(path));
  EXPECT_EQ(doc.reports, 1);
  EXPECT_FALSE(QFile::exists(path + ".part"));
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("previous contents"));
  // Closed before the next save, because some systems refuse to replace a file that is open.
  kept.close();

  doc.failHalfWay = false;
  EXPECT_TRUE(doc.OnSaveDocument(path));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  QByteArray bytes = saved.readAll();
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  CArchive ar(&in, CArchive::load);
  EXPECT_EQ(ar.ReadString(), "first half");
  EXPECT_EQ(ar.ReadString(), "second half");
  EXPECT_FALSE(QFile::exists(path + ".part"));
}

TEST_F(TemplateTest, ClosingTheLastFrameDeletesTheDocument) {
  mfc::CDocument* doc = app.OpenDocumentFile(Write("a.txt", "one\n"));
  ASSERT_NE(doc, nullptr);
  // Gives the document a second frame and view, so that deleting one frame can be told apart from
  // deleting the last.
  mfc::CMDIChildWnd* second = doc->GetDocTemplate()->CreateNewFrame(doc);
  doc->GetDocTemplate()->InitialUpdateFrame(second, doc);
  EXPECT_EQ(doc->Views().size(), 2u);
  delete second;
  EXPECT_EQ(doc->Views().size(), 1u);
  EXPECT_EQ(app.OpenDocuments().size(), 1u);
  // The last view goes with this frame and takes the document along, so doc must not be used from
  // here on.
  delete frame.ChildFrames().front();
  EXPECT_TRUE(app.OpenDocuments().empty());
}

}  // namespace
