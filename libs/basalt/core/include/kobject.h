// Object and observer bases that other libraries derive from.
//
// ostra::common::IObject is the interface of a typed, titled object that can
// carry private data of any kind; ObjectBase implements it (UTF-16 texts in
// both builds). Subject and kObserver are a plain observer pattern: a subject
// tells its observers about events by a text (the build's text type) and
// tells them when it dies. Notifications work on a snapshot of the observer
// list, so observers may attach or detach (themselves included) while being
// notified. None of these classes locks.
#ifndef BASALT_KOBJECT_H
#define BASALT_KOBJECT_H

#include "ktxt.h"

#include <boost/signals2/signal.hpp>

#include <list>
#include <memory>
#include <string>

namespace ostra {
namespace common {
BASALT_NS_BEGIN

class BASALT_API IObject : public boost::signals2::trackable {
 public:
  virtual std::u16string GetObjectTypeW() const = 0;
  virtual std::u16string GetObjectTitleW() const = 0;
  virtual std::shared_ptr<void> GetPrivateData() const = 0;
  virtual void SetObjectTitle(const std::u16string &title) = 0;
  virtual void SetPrivateData(std::shared_ptr<void> data) = 0;
  virtual ~IObject();

  // The drag-and-drop format name of toolkit objects.
  static const char16_t *GetDragFormat();

 protected:
  boost::signals2::signal<void(), boost::signals2::optional_last_value<void>, int> m_signal;
};

class BASALT_API ObjectBase : public virtual IObject {
 public:
  ObjectBase();
  explicit ObjectBase(const std::u16string &type);
  ~ObjectBase() override;

  std::u16string GetObjectTypeW() const override;
  std::u16string GetObjectTitleW() const override;
  std::shared_ptr<void> GetPrivateData() const override;
  void SetObjectType(const std::u16string &type);
  void SetObjectTitle(const std::u16string &title) override;
  void SetPrivateData(std::shared_ptr<void> data) override;

 private:
  std::u16string m_type;
  std::u16string m_title;
  std::shared_ptr<void> m_privateData;
};

BASALT_NS_END
}  // namespace common
}  // namespace ostra

BASALT_NS_BEGIN

class kObserver;

class BASALT_API Subject {
 public:
  Subject() = default;
  Subject(const Subject &) = delete;
  Subject &operator=(const Subject &) = delete;
  // Tells every observer SubjectDeleted, in list order.
  virtual ~Subject();
  // Appends; an observer attached twice is called twice.
  virtual void AttachObserver(kObserver *observer);
  // Removes every entry of the observer.
  virtual void DetachObserver(kObserver *observer);
  virtual void Notify(const Ktxt_TChar *text);

 private:
  std::list<kObserver *> m_observers;
};

class BASALT_API kObserver {
 public:
  virtual ~kObserver();
  virtual void update(Subject *subject, const Ktxt_TChar *text) = 0;
  // Does nothing unless overridden.
  virtual void SubjectDeleted(Subject *subject);
};

BASALT_NS_END

#endif
