#pragma once
// zdFactory<T>: creates screens or items by their registered type name.
// Each concrete class has a free AddFactoryMethod_<class> that registers a
// maker under the class's Type string; a later registration of a name
// replaces (and deletes) the earlier one.
#include <map>
#include <new>

#include "foundation/ZOR_String.h"

template <class T>
class zdFactoryMethodBase {
 public:
  explicit zdFactoryMethodBase(const zorString& name) : m_name(name) {}
  virtual T* Create() = 0;
  virtual ~zdFactoryMethodBase() {}
  const zorString& GetName() const { return m_name; }

 private:
  zorString m_name;
};

template <class Class, class T>
class zdFactoryMethod : public zdFactoryMethodBase<T> {
 public:
  explicit zdFactoryMethod(const zorString& name) : zdFactoryMethodBase<T>(name) {}
  // In the current pool (the program's operator new); null, and no
  // constructor run, when the pool cannot supply it.
  T* Create() override { return new (std::nothrow) Class(); }
};

template <class T>
class zdFactory {
 public:
  zdFactory() {}
  virtual ~zdFactory() {
    for (auto& m : m_methods) delete m.second;
  }
  // A new object, or null when no method has that name.
  virtual T* Create(const zorString& type) {
    zdFactoryMethodBase<T>* method = GetMethod(type);
    return method ? method->Create() : nullptr;
  }
  zdFactoryMethodBase<T>* GetMethod(const zorString& type) const {
    auto it = m_methods.find(type);
    return it == m_methods.end() ? nullptr : it->second;
  }
  // Takes the method; one already stored under its name is deleted.
  void AddMethod(zdFactoryMethodBase<T>* method) {
    auto it = m_methods.find(method->GetName());
    if (it != m_methods.end()) {
      delete it->second;
      it->second = method;
    } else {
      m_methods[method->GetName()] = method;
    }
  }
  const std::map<zorString, zdFactoryMethodBase<T>*>& GetMethods() const { return m_methods; }

 private:
  zdFactory(const zdFactory&) = delete;
  zdFactory& operator=(const zdFactory&) = delete;
  std::map<zorString, zdFactoryMethodBase<T>*> m_methods;
};

// What every AddFactoryMethod_<class> does.
template <class Class, class T>
void zdAddFactoryMethod(zdFactory<T>& factory) {
  factory.AddMethod(new zdFactoryMethod<Class, T>(zorString(Class::Type)));
}
