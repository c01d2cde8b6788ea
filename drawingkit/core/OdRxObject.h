// Reference-counted kit objects, their class descriptors and the kit's smart pointer.
//
// Every kit object derives from OdRxObject, whose reference-counting pair is abstract:
// heap objects are made as OdRxObjectImpl<T> (count starts at 1 and the object deletes
// itself when the last reference is dropped), objects whose life their owner controls as
// OdStaticRxObject<T> (counting does nothing). Classes that can be asked for by descriptor
// declare ODRX_DECLARE_MEMBERS in their body and ODRX_DEFINE_MEMBERS in one source file.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "drawingkit/core/OdError.h"
#include "drawingkit/core/OdString.h"

class OdRxObject;
template <class T>
class OdSmartPtr;
using OdRxObjectPtr = OdSmartPtr<OdRxObject>;

// Class descriptor: name, parent descriptor and the conversion that views an object as an
// instance of the class (nullptr when it is not one).
class OdRxClass {
 public:
  using CastFn = OdRxObject* (*)(const OdRxObject*);
  OdRxClass(const wchar_t* name, const OdRxClass* parent, CastFn cast)
      : m_name(name), m_parent(parent), m_cast(cast) {}
  OdRxClass(const OdRxClass&) = delete;
  OdRxClass& operator=(const OdRxClass&) = delete;

  const OdString& name() const { return m_name; }
  const OdRxClass* myParent() const { return m_parent; }
  // True when this descriptor is `other` or one of its descendants.
  bool isDerivedFrom(const OdRxClass* other) const;
  // The object viewed as this class, or nullptr when it is not one (no reference taken).
  OdRxObject* castRaw(const OdRxObject* object) const { return object ? m_cast(object) : nullptr; }

 private:
  OdString m_name;
  const OdRxClass* m_parent;
  CastFn m_cast;
};

// How a smart pointer takes a raw pointer: attach adopts a reference that the caller
// already owns (as from `new OdRxObjectImpl<T>`), without retaining another.
enum OdRxObjMod { kOdRxObjAttach };

// Turns an object into an instance of T through the C++ type system; used by descriptors.
template <class T>
OdRxObject* odrxCastTo(const OdRxObject* object) {
  T* p = dynamic_cast<T*>(const_cast<OdRxObject*>(object));
  return p ? static_cast<OdRxObject*>(p) : nullptr;
}

#define ODRX_DECLARE_MEMBERS(ClassName) \
 public:                                \
  static OdRxClass* desc();             \
  OdRxClass* isA() const override;      \
  static OdSmartPtr<ClassName> cast(const OdRxObject* object);

#define ODRX_DEFINE_MEMBERS(ClassName, ParentName, NameText)                    \
  OdRxClass* ClassName::desc() {                                                \
    static OdRxClass cls(NameText, ParentName::desc(), &odrxCastTo<ClassName>); \
    return &cls;                                                                \
  }                                                                             \
  OdRxClass* ClassName::isA() const { return desc(); }                          \
  OdSmartPtr<ClassName> ClassName::cast(const OdRxObject* object) {             \
    return odrxCastOrThrow<ClassName>(object);                                  \
  }

// The same members defined in the class body, for header-only classes.
#define ODRX_INLINE_MEMBERS(ClassName, ParentName, NameText)                    \
 public:                                                                        \
  static OdRxClass* desc() {                                                    \
    static OdRxClass cls(NameText, ParentName::desc(), &odrxCastTo<ClassName>); \
    return &cls;                                                                \
  }                                                                             \
  OdRxClass* isA() const override { return desc(); }                            \
  static OdSmartPtr<ClassName> cast(const OdRxObject* object) {                 \
    return odrxCastOrThrow<ClassName>(object);                                  \
  }

class OdRxObject {
 public:
  virtual ~OdRxObject() = default;

  static OdRxClass* desc();
  // The object's own class descriptor (its most derived declared class).
  virtual OdRxClass* isA() const;
  // The object viewed as the class, or a null pointer when it is not of that class.
  OdRxObjectPtr castQuery(const OdRxClass* cls) const;
  bool isKindOf(const OdRxClass* cls) const { return cls && cls->castRaw(this) != nullptr; }

  virtual void retainRef() const = 0;
  virtual void dropRef() const = 0;
  virtual long numRefs() const = 0;

 protected:
  OdRxObject() = default;
  OdRxObject(const OdRxObject&) = default;
  OdRxObject& operator=(const OdRxObject&) = default;
};

// The class descriptor of an object (its isA()); nullptr for no object.
inline OdRxClass* classOfObject(const OdRxObject* object) {
  return object ? object->isA() : nullptr;
}

template <class T>
class OdSmartPtr {
 public:
  OdSmartPtr() noexcept = default;
  OdSmartPtr(std::nullptr_t) noexcept {}
  // Retains a new reference to `object`.
  OdSmartPtr(const T* object) : m_p(const_cast<T*>(object)) { retain(); }
  // Adopts a reference that the caller owns.
  OdSmartPtr(T* object, OdRxObjMod) noexcept : m_p(object) {}
  // Views any kit object as T: no object gives a null pointer, an object of another class
  // throws OdError_NotThatKindOfClass.
  template <class U = T>
  requires(!std::is_same_v<U, OdRxObject>) OdSmartPtr(const OdRxObject* object)
      : m_p(castOrThrow(object)) {
    retain();
  }
  OdSmartPtr(const OdSmartPtr& other) : m_p(other.m_p) { retain(); }
  OdSmartPtr(OdSmartPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  template <class U>
  requires std::is_convertible_v<U*, T*> OdSmartPtr(const OdSmartPtr<U>& other) : m_p(other.get()) {
    retain();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> OdSmartPtr(OdSmartPtr<U>&& other)
  noexcept : m_p(other.detach()) {}
  // Down- or cross-cast from a pointer of another class; throws when the object is not a T.
  template <class U>
  requires(!std::is_convertible_v<U*, T*> && std::is_convertible_v<U*, const OdRxObject*>)
      OdSmartPtr(const OdSmartPtr<U>& other)
      : m_p(castOrThrow(other.get())) {
    retain();
  }
  ~OdSmartPtr() { release(); }

  OdSmartPtr& operator=(const OdSmartPtr& other) {
    OdSmartPtr(other).swap(*this);
    return *this;
  }
  OdSmartPtr& operator=(OdSmartPtr&& other) noexcept {
    OdSmartPtr(std::move(other)).swap(*this);
    return *this;
  }
  OdSmartPtr& operator=(std::nullptr_t) {
    release();
    return *this;
  }

  // Adopts a reference that the caller owns, dropping the current one.
  void attach(T* object) {
    release();
    m_p = object;
  }
  // Gives up the reference without dropping it; the caller owns it afterwards.
  T* detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  void release() {
    if (m_p) {
      T* p = m_p;
      m_p = nullptr;
      static_cast<const OdRxObject*>(p)->dropRef();
    }
  }
  void swap(OdSmartPtr& other) noexcept { std::swap(m_p, other.m_p); }

  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  bool isNull() const noexcept { return m_p == nullptr; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  friend bool operator==(const OdSmartPtr& a, const OdSmartPtr& b) { return a.m_p == b.m_p; }
  friend bool operator==(const OdSmartPtr& a, std::nullptr_t) { return a.m_p == nullptr; }

 private:
  void retain() const {
    if (m_p) static_cast<const OdRxObject*>(m_p)->retainRef();
  }
  static T* castOrThrow(const OdRxObject* object) {
    if (!object) return nullptr;
    OdRxObject* p = T::desc()->castRaw(object);
    if (!p) throw OdError_NotThatKindOfClass(object->isA(), T::desc());
    return static_cast<T*>(p);
  }

  T* m_p = nullptr;
};

// Views `object` as T with a new reference: null for no object, OdError_NotThatKindOfClass
// for an object of another class.
template <class T>
OdSmartPtr<T> odrxCastOrThrow(const OdRxObject* object) {
  if (!object) return OdSmartPtr<T>();
  OdRxObject* p = T::desc()->castRaw(object);
  if (!p) throw OdError_NotThatKindOfClass(object->isA(), T::desc());
  return OdSmartPtr<T>(static_cast<T*>(p));
}

// Heap object with a reference count that starts at one; deleted by the last dropRef.
template <class T>
class OdRxObjectImpl : public T {
 public:
  template <class... Args>
  explicit OdRxObjectImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

  // A new object, owned by the returned pointer.
  template <class... Args>
  static OdSmartPtr<T> createObject(Args&&... args) {
    return OdSmartPtr<T>(new OdRxObjectImpl<T>(std::forward<Args>(args)...), kOdRxObjAttach);
  }

  void retainRef() const override { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void dropRef() const override {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  long numRefs() const override { return m_refs.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<long> m_refs{1};
};

// Wrapper for objects whose owner controls their life (a local or static object): the
// kit's references neither extend nor end it.
template <class T>
class OdStaticRxObject : public T {
 public:
  template <class... Args>
  explicit OdStaticRxObject(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~OdStaticRxObject() override = default;

  void retainRef() const override {}
  void dropRef() const override {}
  long numRefs() const override { return 1; }
};
