/*
 * Fills a read-only property sheet from a document. The sheet's constructor asks the document for
 * its general texts and for its coordinate space, and adds a page for each request that succeeds,
 * so a sheet may have two pages, one or none. The pages are members of the sheet, which its
 * destructor has to take back from Qt's parent and child ownership.
 */
#include "PropSheet.h"

#include <QFormLayout>
#include <cmath>

#include "AlgorithmDoc.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "resource.h"

using namespace lumisca;

namespace {
QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}
// The engine's strings may be null; they show as empty text.
QString Text(const char* s) { return QString::fromUtf8(s ? s : ""); }
}  // namespace

CGeneralProperties::CGeneralProperties() : CPropertyPage("General") {
  auto* form = new QFormLayout(this);
  form->addRow("Description", m_description = ReadOnlyEdit(this));
  m_comments = new QPlainTextEdit(this);
  m_comments->setReadOnly(true);
  m_comments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  form->addRow("Comments", m_comments);
  form->addRow("Last Updated", m_lastUpdated = ReadOnlyEdit(this));
  form->addRow("No. surfaces", m_surfaces = ReadOnlyEdit(this));
  form->addRow("Version", m_version = ReadOnlyEdit(this));
}

CCSpaceProperties::CCSpaceProperties() : CPropertyPage("Registration") {
  auto* form = new QFormLayout(this);
  form->addRow("Projection", m_projection = ReadOnlyEdit(this));
  form->addRow("Datum", m_datum = ReadOnlyEdit(this));
  form->addRow("Description", m_description = ReadOnlyEdit(this));
  form->addRow("EPSG", m_epsg = ReadOnlyEdit(this));
  form->addRow("Units", m_units = ReadOnlyEdit(this));
  form->addRow("Coordinate Type", m_coordType = ReadOnlyEdit(this));
  form->addRow("Rotation", m_rotation = ReadOnlyEdit(this));
}

void CCSpaceProperties::Fill(const CoordSpace& cs) {
  m_projection->setText(Text(cs.projection));
  m_datum->setText(Text(cs.datum));
  m_units->setText(Text(cs.units));
  // The engine's angle is in radians and is shown in degrees: 1.5708 appears as about 90.
  m_rotation->setText(QString::number(cs.rotation * 180.0 / M_PI));
  // The "none" text stays when the type matches none of the three kinds below.
  unsigned typeText = IDS_CSPACE_NONE;
  if (cs.coord_type == MVL_COORD_RAW) typeText = IDS_CSPACE_RAW;
  if (cs.coord_type == MVL_COORD_EN) typeText = IDS_CSPACE_EN;
  if (cs.coord_type == MVL_COORD_LL) typeText = IDS_CSPACE_LL;
  m_coordType->setText(LoadString(typeText));
  mvl::EngineText epsg, description;
  // A null datum or projection is passed as an empty string. A result other than 0 means no match,
  // and both boxes then say "Unknown".
  if (mvl_get_epsg_and_description(cs.datum ? cs.datum : "", cs.projection ? cs.projection : "", mvl::Out(epsg),
                                   mvl::Out(description)) == 0) {
    m_epsg->setText(Text(epsg.get()));
    m_description->setText(Text(description.get()));
  } else {
    m_epsg->setText("Unknown");
    m_description->setText("Unknown");
  }
}

CAlgPropSheet::CAlgPropSheet(const QString& caption, QWidget* parent, CAlgorithmDoc* doc)
    : CPropertySheet(caption, parent) {
  QString description, comments, lastUpdated, version;
  int surfaces = 0;
  // The && skips the call for a null document. The page is added after its boxes are filled, and
  // m_hasGeneral records that it is there.
  if (doc && doc->GetGeneralTexts(description, comments, lastUpdated, version, surfaces)) {
    m_general.m_description->setText(description);
    m_general.m_comments->setPlainText(comments);
    m_general.m_lastUpdated->setText(lastUpdated);
    m_general.m_surfaces->setText(QString::number(surfaces));
    m_general.m_version->setText(version);
    AddPage(&m_general);
    m_hasGeneral = true;
  }
  // The structure is allocated even without a document; a result of 0 from GetCoordSpace means it
  // has been filled.
  m_pCSpace.reset(ka_coordspace());
  if (doc && doc->GetCoordSpace(m_pCSpace.get()) == 0) {
    m_cspace.Fill(*m_pCSpace);
    AddPage(&m_cspace);
    m_hasCSpace = true;
  }
}

CAlgPropSheet::~CAlgPropSheet() {
  // The pages are members: take them out of the tab widget before it
  // deletes its children.
  Tabs()->clear();
  // clear() removes pages without deleting them. Without a parent, they are destroyed once, as
  // members of the sheet.
  m_general.setParent(nullptr);
  m_cspace.setParent(nullptr);
}
