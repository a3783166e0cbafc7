// Units of measure and unit converters (namespace javax::units). Unlike the
// referencing interfaces, their operations are not const, and both derive
// non-virtually from java::lang::Object, whose destructor comes first.
//
// Operations marked "supported by no implementation" keep their slots; every
// implementation throws std::runtime_error "Not Implemented" from them.
#ifndef DATUMLINE_UNITS_H
#define DATUMLINE_UNITS_H

#include "Java.h"

namespace javax::units {

class DATUMLINE_VISIBLE Converter : public java::lang::Object {
 public:
  virtual double convert(double value) = 0;
  virtual bool equals(boost::shared_ptr<java::lang::Object> other) = 0;
  virtual boost::shared_ptr<Converter> inverse() = 0;
  virtual bool isLinear() = 0;
  Converter() = default;
  Converter(const Converter &) = default;
  virtual Converter &operator=(const Converter &) { return *this; }
};

class DATUMLINE_VISIBLE Unit : public java::lang::Object {
 public:
  // Supported by no implementation: the unit under another symbol.
  virtual boost::shared_ptr<Unit> alternate(const std::u16string &symbol) = 0;
  // Supported by no implementation: the unit's dimension.
  virtual boost::shared_ptr<Unit> getDimension() = 0;
  virtual bool equals(boost::shared_ptr<java::lang::Object> other) = 0;
  virtual boost::shared_ptr<Converter> getConverterTo(const boost::shared_ptr<Unit> &target) = 0;
  // Supported by no implementation: the system unit of the same dimension.
  virtual boost::shared_ptr<Unit> getSystemUnit() = 0;
  virtual bool isCompatible(boost::shared_ptr<Unit> other) = 0;
  // Supported by no implementation: unit arithmetic.
  virtual boost::shared_ptr<Unit> inverse() = 0;
  virtual boost::shared_ptr<Unit> plus(double offset) = 0;
  virtual boost::shared_ptr<Unit> pow(int n) = 0;
  virtual boost::shared_ptr<Unit> times(double factor) = 0;
  virtual std::u16string getSymbol() = 0;
  Unit() = default;
  Unit(const Unit &) = default;
  virtual Unit &operator=(const Unit &) { return *this; }
};

}  // namespace javax::units

#endif
