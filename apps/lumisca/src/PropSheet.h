// The read-only property sheet of an image: general texts of the algorithm
// and its coordinate space.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

#include "mapvale/owners.h"
#include "mfc/dlg.h"

class CAlgorithmDoc;

class CGeneralProperties : public mfc::CPropertyPage {
 public:
  CGeneralProperties();
  QLineEdit* m_description;
  QPlainTextEdit* m_comments;
  QLineEdit* m_lastUpdated;
  QLineEdit* m_surfaces;
  QLineEdit* m_version;
};

class CCSpaceProperties : public mfc::CPropertyPage {
 public:
  CCSpaceProperties();
  // Fills the boxes from a coordinate space.
  void Fill(const CoordSpace& cs);
  QLineEdit* m_projection;
  QLineEdit* m_datum;
  QLineEdit* m_description;
  QLineEdit* m_epsg;
  QLineEdit* m_units;
  QLineEdit* m_coordType;
  QLineEdit* m_rotation;
};

class CAlgPropSheet : public mfc::CPropertySheet {
 public:
  // Adds the General page when the document has an algorithm and the
  // Registration page when the engine supplies its coordinate space.
  CAlgPropSheet(const QString& caption, QWidget* parent, CAlgorithmDoc* doc);
  ~CAlgPropSheet() override;

  CGeneralProperties m_general;
  CCSpaceProperties m_cspace;
  bool m_hasGeneral = false;
  bool m_hasCSpace = false;

 private:
  mvl::CoordSpacePtr m_pCSpace;
};
