// DWF 6 packages: the zip archive after the "(DWF V06.xx)" header, its manifest with the
// sections in package order, and the descriptors of the 2D (ePlot) sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawingkit/dwf/DwfSheet.h"

namespace dwf {

struct PackageResource {
  std::string role, mime, href;
  bool hasTransform = false;
  double transform[16] = {};  // row by row
};

struct PackageSection {
  std::string type, name, title;
  std::vector<PackageResource> toc;  // the manifest's resources of the section
  bool is2d() const;                 // an ePlot page
  bool is3d() const;                 // an eModel
  const PackageResource* descriptor() const;
};

struct PageDescriptor {
  std::string name;
  bool hasPaper = false;
  Paper paper;
  std::vector<PackageResource> graphics;  // the 2D graphic resources, in order
};

// A zip archive read from memory. Entry names are only looked up inside the archive.
class Package {
 public:
  // Opens the archive in `data` (kept by the caller while the package lives); throws
  // OdError(eBadPackage) when it is no readable zip archive.
  Package(const uint8_t* data, size_t size);
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The password of encrypted entries (none when empty).
  void setPassword(const std::string& password);
  bool has(const std::string& name) const;
  // The entry's bytes; throws OdError(eBadPackage) for a missing or unreadable entry and
  // OdError(eDecompressionError) when it expands past `*budget` bytes (decreased by the
  // bytes read).
  std::vector<uint8_t> read(const std::string& name, size_t* budget) const;

 private:
  long long locate(const std::string& name) const;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The manifest's sections in order; throws OdError(eBadPackage) when it is not XML.
std::vector<PackageSection> parseManifest(const std::vector<uint8_t>& xml);
// An ePlot page descriptor; throws OdError(eBadPackage) when it is not XML.
PageDescriptor parseDescriptor(const std::vector<uint8_t>& xml);
// Reads a row-major 4 x 4 matrix ("transform" attribute); false unless 16 numbers.
bool parseTransform(const std::string& text, double out[16]);

}  // namespace dwf
