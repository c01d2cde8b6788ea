/*
 * Keeps the kit's process-wide state and the module linker. initKit stores the services and makes
 * a linker holding the database module. Later module requests go from the linker to the system
 * services, and each newly loaded module is entered in a name map and a load-order list, then
 * started with initApp. Releasing a module and stopping the kit run uninitApp, and shutdown does
 * so in reverse load order. kitSystemServices and rxDynamicLinker throw while the kit is stopped,
 * but the module table can be registered at any time.
 */
#include "drawingkit/core/OdRxModule.h"

#include <algorithm>

#include "drawingkit/core/KitModules.h"

ODRX_DEFINE_MEMBERS(OdRxModule, OdRxObject, L"OdRxModule")
ODRX_DEFINE_MEMBERS(OdRxSystemServices, OdRxObject, L"OdRxSystemServices")
ODRX_DEFINE_MEMBERS(OdRxDynamicLinker, OdRxObject, L"OdRxDynamicLinker")

namespace {

// The kit's process-wide state: the registered module table and, while started, the
// system services and the linker.
struct KitState {
  const OdStaticModuleDesc* table = nullptr;
  OdRxSystemServices* services = nullptr;
  OdRxDynamicLinkerPtr linker;
};

// A function-local static, so the state exists on first use regardless of static initialisation
// order.
KitState& kit() {
  static KitState state;
  return state;
}

}  // namespace

void registerStaticModules(const OdStaticModuleDesc* table) { kit().table = table; }

const OdStaticModuleDesc* registeredStaticModules() { return kit().table; }

const OdStaticModuleDesc* findStaticModule(const OdStaticModuleDesc* table,
                                           const OdString& requestedName) {
  if (!table) return nullptr;
  static constexpr std::wstring_view kSuffix = L".drx";
  const std::wstring& req = requestedName.wide();
  // Walks rows until the terminating row with a null name.
  for (const OdStaticModuleDesc* row = table; row->name; ++row) {
    std::wstring_view name(row->name);
    if (req == name) return row;
    // The suffix form needs an exact length: "DD_Dwf7Import.drx" (17 characters) matches row
    // "DD_Dwf7Import" (13) because 17 = 13 + 4 and both pieces compare equal.
    if (req.size() == name.size() + kSuffix.size() && req.compare(0, name.size(), name) == 0 &&
        req.compare(name.size(), kSuffix.size(), kSuffix) == 0)
      return row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------

OdRxDynamicLinker::~OdRxDynamicLinker() { unloadAll(); }

// The cache is keyed by the requested name, so "X" and "X.drx" are loaded and kept as separate
// entries even when they reach the same table row.
OdRxModulePtr OdRxDynamicLinker::moduleByName(const OdString& name, bool silent) {
  auto it = m_modules.find(name);
  if (it != m_modules.end()) return it->second;
  OdRxSystemServices* services = kitSystemServices();
  OdRxModulePtr module = services->loadModuleByFileName(name, silent);
  if (module.isNull()) {
    if (silent) return module;
    throw OdError_FileNotFound(name);
  }
  // The module is kept only if its initApp succeeds; otherwise the exception propagates and
  // nothing is cached.
  addModule(name, module);
  return module;
}

OdRxModulePtr OdRxDynamicLinker::moduleByAppName(const OdString& appName, bool silent) {
  return moduleByName(appName + kitSystemServices()->moduleFileSuffix(), silent);
}

bool OdRxDynamicLinker::releaseModuleByName(const OdString& name) {
  auto it = m_modules.find(name);
  if (it == m_modules.end()) return false;
  // The map holds one reference, so any other holder, including the caller's own pointer, makes
  // the count exceed 1.
  if (it->second->numRefs() > 1) return false;  // someone else still holds it
  // The module is removed from both the map and the load order before uninitApp, so a throw from
  // uninitApp leaves it already unloaded; the local reference keeps it alive until the call
  // returns.
  OdRxModulePtr module = std::move(it->second);
  m_modules.erase(it);
  m_loadOrder.erase(std::remove(m_loadOrder.begin(), m_loadOrder.end(), name), m_loadOrder.end());
  module->uninitApp();
  return true;
}

void OdRxDynamicLinker::addModule(const OdString& name, const OdRxModulePtr& module) {
  if (module.isNull()) throw OdError(eNullPtr, name);
  if (m_modules.count(name)) throw OdError(eDuplicateKey, name);
  m_modules.emplace(name, module);
  m_loadOrder.push_back(name);
  // On a throw from initApp, the map entry is erased, the last load-order name is popped and the
  // exception is rethrown, so a module whose start failed is not kept.
  try {
    module->initApp();
  } catch (...) {
    m_modules.erase(name);
    m_loadOrder.pop_back();
    throw;
  }
}

void OdRxDynamicLinker::unloadAll() {
  while (!m_loadOrder.empty()) {
    // The name is taken off before uninitApp runs, so each name is processed once even if shutdown
    // throws.
    OdString name = m_loadOrder.back();
    m_loadOrder.pop_back();
    auto it = m_modules.find(name);
    // Names no longer in the map are skipped.
    if (it == m_modules.end()) continue;
    OdRxModulePtr module = std::move(it->second);
    m_modules.erase(it);
    try {
      module->uninitApp();
    } catch (...) {
      // A module that fails to shut down must not keep the kit from stopping.
    }
  }
}

// ---------------------------------------------------------------------------------------

void initKit(OdRxSystemServices* services) {
  if (!services) throw OdError(eInvalidInput, OdString(L"no system services"));
  KitState& k = kit();
  if (k.services) throw OdError(eAlreadyInitialized);
  // The kit keeps its own reference to the services until uninitKit; the failure path below drops
  // it again.
  services->retainRef();
  // The services are set before the linker is built, so kitSystemServices and rxDynamicLinker
  // already answer during the database module's initApp.
  k.services = services;
  try {
    k.linker = OdRxDynamicLinkerPtr(new OdRxObjectImpl<OdRxDynamicLinker>(), kOdRxObjAttach);
    k.linker->addModule(
        OdString(L"DD_Db.dll"),
        OdRxModulePtr(OdRxStaticModule<OdDbKitModule>::createModule(OdString(L"DD_Db.dll")),
                      kOdRxObjAttach));
  } catch (...) {
    // Undoes every step, so a failed start leaves the kit stopped and initKit can be called again.
    k.linker = nullptr;
    k.services = nullptr;
    services->dropRef();
    throw;
  }
}

void uninitKit() {
  KitState& k = kit();
  if (!k.services) return;
  // Modules are stopped while the services are still set, before the linker reference is dropped.
  if (k.linker) k.linker->unloadAll();
  k.linker = nullptr;
  OdRxSystemServices* services = k.services;
  // The state is cleared before dropRef, so the kit already reads as stopped if the services are
  // destroyed here.
  k.services = nullptr;
  services->dropRef();
}

bool isKitInitialized() { return kit().services != nullptr; }

OdRxSystemServices* kitSystemServices() {
  // Both accessors test the services rather than the linker; after a successful initKit both are
  // set.
  if (!kit().services) throw OdError(eNotInitializedYet);
  return kit().services;
}

OdRxDynamicLinkerPtr rxDynamicLinker() {
  if (!kit().services) throw OdError(eNotInitializedYet);
  return kit().linker;
}
