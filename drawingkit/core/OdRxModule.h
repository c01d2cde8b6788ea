// Kit modules, the system-services interface, the dynamic linker and the kit's start and
// stop. Modules are never loaded from files: the host registers a table of named entry
// operations (registerStaticModules) and the system services answer every module request
// from it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "drawingkit/core/OdRxObject.h"
#include "drawingkit/core/OdStreamBuf.h"

class OdRxModule : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdRxModule);

 public:
  // The name under which the module was requested.
  const OdString& moduleName() const { return m_moduleName; }
  // Called by the linker once after loading and once before unloading.
  virtual void initApp() {}
  virtual void uninitApp() {}

 protected:
  void setModuleName(const OdString& name) { m_moduleName = name; }

 private:
  OdString m_moduleName;
};
using OdRxModulePtr = OdSmartPtr<OdRxModule>;

// A module object of class T made by a module-table entry; carries the requested name.
template <class T>
class OdRxStaticModule : public OdRxObjectImpl<T> {
 public:
  explicit OdRxStaticModule(const OdString& name) { this->setModuleName(name); }
  // The entry operation of a module-table row: a new module with one reference, which the
  // caller owns.
  static OdRxModule* createModule(const OdString& name) { return new OdRxStaticModule<T>(name); }
};

using OdStaticModuleEntry = OdRxModule* (*)(const OdString& requestedName);
// One row of a module table; a row with a null name ends the table.
struct OdStaticModuleDesc {
  const wchar_t* name;
  OdStaticModuleEntry entry;
};

// Services that the kit asks of the host system.
class OdRxSystemServices : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdRxSystemServices);

 public:
  // A stream over a file: access FileMode::kFileRead or FileMode::kFileWrite, share and
  // disposition codes of FileMode::FileShareMode and FileMode::FileCreationDisposition.
  virtual OdStreamBufPtr openFileStream(const OdString& path, std::uint32_t access,
                                        std::uint32_t share, std::uint32_t disposition) = 0;
  // A new module object for a module file name; none for a silent request that nothing
  // answers, OdError_FileNotFound for any other such request.
  virtual OdRxModulePtr loadModuleByFileName(const OdString& fileName, bool silent) = 0;
  // The suffix that turns a module's application name into its file name.
  virtual OdString moduleFileSuffix() const = 0;
  // The kit's code-page id for the system's 8-bit code page.
  virtual OdCodePageId systemCodePage() const = 0;
};

// The kit's module linker: loads modules on first request through the system services
// and keeps them loaded until they are released or the kit stops.
class OdRxDynamicLinker : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdRxDynamicLinker);

 public:
  ~OdRxDynamicLinker() override;

  // The module loaded under `name`, loading it first when needed. A name that no module
  // answers gives null for a silent request, else throws OdError_FileNotFound.
  OdRxModulePtr moduleByName(const OdString& name, bool silent = false);
  // moduleByName with the system services' module suffix (".drx") appended to `appName`.
  OdRxModulePtr moduleByAppName(const OdString& appName, bool silent = false);
  // Unloads the module loaded under `name`; declined (false) while anyone but the linker
  // holds a reference to it, or when no such module is loaded.
  bool releaseModuleByName(const OdString& name);
  bool isModuleLoaded(const OdString& name) const { return m_modules.count(name) != 0; }
  std::size_t numLoadedModules() const { return m_modules.size(); }

  // Registers an already made module under `name` (the kit's own modules).
  void addModule(const OdString& name, const OdRxModulePtr& module);
  // Unloads every module, newest first.
  void unloadAll();

 protected:
  OdRxDynamicLinker() = default;

 private:
  std::map<OdString, OdRxModulePtr> m_modules;
  std::vector<OdString> m_loadOrder;
};
using OdRxDynamicLinkerPtr = OdSmartPtr<OdRxDynamicLinker>;

// Keeps the address of `table` (not a copy) for later module requests; a later call
// replaces the address, a null address empties the table.
void registerStaticModules(const OdStaticModuleDesc* table);
// The address last registered, or null.
const OdStaticModuleDesc* registeredStaticModules();
// The first row of `table` whose name equals `requestedName`, or equals it followed by
// ".drx"; exact and case-sensitive. Null for no row or no table.
const OdStaticModuleDesc* findStaticModule(const OdStaticModuleDesc* table,
                                           const OdString& requestedName);

// Starts the kit with `services` as its system services and registers the kit's database
// module "DD_Db.dll". Throws OdError(eInvalidInput) for null services and
// OdError(eAlreadyInitialized) while the kit is started.
void initKit(OdRxSystemServices* services);
// Stops the kit: unloads every module and lets go of the services. Nothing when stopped.
void uninitKit();
bool isKitInitialized();
// The services given to initKit; throws OdError(eNotInitializedYet) while stopped.
OdRxSystemServices* kitSystemServices();
// The module linker; throws OdError(eNotInitializedYet) while stopped.
OdRxDynamicLinkerPtr rxDynamicLinker();
