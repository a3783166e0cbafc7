// Units of measure of the plug-in: a kprj::Unit is only a unit symbol; its
// kind, scale and offset come from the toolkit's unit list (kcvt) by that
// name. kprj::UnitConverter converts between two such units; kprj::Units
// lists the angular and linear units of a unit definition file.
//
// Failures are KerrException frames whose chains carry these numbers: 46
// (unit file), 67 (searchSymbol), 100 (isCompatible), 116 (convert), 157
// and 160 (a converter's source or target symbol unknown to the unit list).
// Every object is immutable once built; a converter resolves its units once,
// when it is made.
#ifndef MERIDANE_UNIT_H
#define MERIDANE_UNIT_H

#include <datumline/IdentifiedObject.h>
#include <datumline/Units.h>

#include <meridane_export.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct Kcvt_Unit;

namespace kprj {

class MERIDANE_API Unit : public virtual javax::units::Unit, public virtual iso::referencing::IdentifiedObject {
 public:
  explicit Unit(std::u16string symbol);
  ~Unit() override;

  // The unit the toolkit's unit list gives for the sequence's text (the
  // name as stored, also when looked up in another case). Report 67.
  static boost::shared_ptr<javax::units::Unit> searchSymbol(boost::shared_ptr<java::lang::CharSequence> symbol);

  // False for an object that is no kprj::Unit; otherwise whether 1.0
  // converted from this unit into the other gives exactly 1.0. Conversion
  // errors (units of different kinds: 116) are passed on.
  bool equals(boost::shared_ptr<java::lang::Object> other) override;
  // A new converter from a unit of this symbol to the target, forward.
  boost::shared_ptr<javax::units::Converter> getConverterTo(
      const boost::shared_ptr<javax::units::Unit> &target) override;
  // Whether the unit list gives both symbols compatible kinds. Report 100
  // for a symbol it does not know.
  bool isCompatible(boost::shared_ptr<javax::units::Unit> other) override;
  std::u16string getSymbol() override;

  // Not Implemented.
  boost::shared_ptr<javax::units::Unit> alternate(const std::u16string &symbol) override;
  boost::shared_ptr<javax::units::Unit> getDimension() override;
  boost::shared_ptr<javax::units::Unit> getSystemUnit() override;
  boost::shared_ptr<javax::units::Unit> inverse() override;
  boost::shared_ptr<javax::units::Unit> plus(double offset) override;
  boost::shared_ptr<javax::units::Unit> pow(int n) override;
  boost::shared_ptr<javax::units::Unit> times(double factor) override;

  // IdentifiedObject: every operation is Not Implemented.
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override;
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override;
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override;
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override;
  std::u16string toWKT() const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject> other) const override;

 private:
  const std::u16string m_symbol;
};

class MERIDANE_API UnitConverter : public virtual javax::units::Converter {
 public:
  // Resolves both symbols in the unit list (reports 157 and 160). With
  // inverse set the converter converts from target to source.
  UnitConverter(const boost::shared_ptr<Unit> &source, const boost::shared_ptr<Unit> &target, bool inverse);
  ~UnitConverter() override;

  // The value in the other unit; unchanged, without the toolkit, when both
  // symbols name the same unit of the list. Report 116 for units of
  // different kinds.
  double convert(double value) override;
  // True for a converter with equal source, equal target and the same
  // direction, or with source and target swapped and the other direction.
  bool equals(boost::shared_ptr<java::lang::Object> other) override;
  // A new converter of the same units in the other direction.
  boost::shared_ptr<javax::units::Converter> inverse() override;
  // Always false, also for purely proportional units.
  bool isLinear() override;

  // The parts, for callers and tests that read a converter.
  bool isInverse() const { return m_inverse; }
  const boost::shared_ptr<Unit> &source() const { return m_source; }
  const boost::shared_ptr<Unit> &target() const { return m_target; }

 private:
  const bool m_inverse;
  const boost::shared_ptr<Unit> m_source;
  const boost::shared_ptr<Unit> m_target;
  // The unit list's records of source and target; they belong to the
  // process-wide list and are never freed. Copies share the pair.
  boost::shared_ptr<std::pair<const Kcvt_Unit *, const Kcvt_Unit *>> m_records;
};

class MERIDANE_API Units {
 public:
  // Reads the unit definition file (looked for along TLX_ETC_PATH); report
  // 46 when it cannot be read. The names of a file read before in this
  // process, unchanged since (same device, inode, size and modification
  // time), are shared instead of reading it again.
  explicit Units(const std::u16string &fileName);
  virtual ~Units();

  // Copies of the names of the linear (type 1) and angular (type 0) units,
  // in file order.
  std::vector<std::u16string> getLinearUnits() const;
  std::vector<std::u16string> getAngularUnits() const;

 private:
  struct Names {
    std::vector<std::u16string> angular, linear;
  };
  std::u16string m_fileName;
  std::shared_ptr<const Names> m_names;
};

}  // namespace kprj

#endif
