// Small DXF drawings written by the tests; TIFF pages are read back with the shared reader.
#pragma once

#include "support/TiffRead.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Builds an ASCII DXF: header, optional objects, entities of model space.
class DxfWriter {
 public:
  DxfWriter& line(double x1, double y1, double x2, double y2, int colour) {
    group(0, "LINE").group(8, "0").group(62, colour);
    group(10, x1).group(20, y1).group(30, 0).group(11, x2).group(21, y2).group(31, 0);
    return *this;
  }
  DxfWriter& circle(double x, double y, double r, int colour) {
    group(0, "CIRCLE").group(8, "0").group(62, colour);
    return group(10, x).group(20, y).group(30, 0).group(40, r);
  }
  // A solid-filled hatch over the axis-aligned square (x0, y0)-(x1, y1).
  DxfWriter& solidHatch(double x0, double y0, double x1, double y1, int colour) {
    group(0, "HATCH").group(8, "0").group(62, colour).group(10, 0).group(20, 0).group(30, 0);
    group(210, 0).group(220, 0).group(230, 1).group(2, "SOLID").group(70, 1).group(71, 0);
    group(91, 1).group(92, 2).group(72, 0).group(73, 1).group(93, 4);
    group(10, x0).group(20, y0).group(10, x1).group(20, y0);
    group(10, x1).group(20, y1).group(10, x0).group(20, y1);
    return group(97, 0).group(75, 0).group(76, 1).group(98, 0);
  }
  DxfWriter& text(double x, double y, double height, const std::string& s, int colour) {
    group(0, "TEXT").group(8, "0").group(62, colour);
    return group(10, x).group(20, y).group(30, 0).group(40, height).group(1, s);
  }
  // A lightweight polyline through the points with a constant width.
  DxfWriter& widePolyline(const std::vector<std::pair<double, double>>& pts, double width,
                          int colour) {
    group(0, "LWPOLYLINE").group(8, "0").group(62, colour).group(90, pts.size());
    group(70, 0).group(43, width);
    for (const auto& [x, y] : pts) group(10, x).group(20, y);
    return *this;
  }
  // A paper layout object named `name`, listed in the layout dictionary by that name.
  DxfWriter& paperLayout(const std::string& name) {
    m_layouts.push_back(name);
    return *this;
  }

  std::string str() const {
    std::ostringstream out;
    out << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n";
    if (!m_layouts.empty()) {
      // Each paper layout's block record, matched to it by name and tab.
      out << "0\nSECTION\n2\nBLOCKS\n";
      for (size_t k = 0; k < m_layouts.size(); ++k) {
        out << "0\nBLOCK\n8\n0\n2\n*Paper_Space" << (k ? std::to_string(k - 1) : "")
            << "\n70\n0\n10\n0\n20\n0\n0\nENDBLK\n8\n0\n";
      }
      out << "0\nENDSEC\n";
    }
    out << "0\nSECTION\n2\nENTITIES\n" << m_entities.str() << "0\nENDSEC\n";
    if (!m_layouts.empty()) {
      out << "0\nSECTION\n2\nOBJECTS\n";
      int handle = 0x100;
      int tab = 1;
      for (const std::string& name : m_layouts) {
        out << "0\nLAYOUT\n5\n"
            << std::hex << handle++ << std::dec << "\n100\nAcDbPlotSettings\n100\nAcDbLayout\n1\n"
            << name << "\n70\n0\n71\n"
            << tab++ << "\n";
      }
      out << "0\nENDSEC\n";
    }
    out << "0\nEOF\n";
    return out.str();
  }
  void save(const std::string& path) const { std::ofstream(path, std::ios::binary) << str(); }

 private:
  template <class T>
  DxfWriter& group(int code, const T& value) {
    m_entities << code << '\n' << value << '\n';
    return *this;
  }
  std::ostringstream m_entities;
  std::vector<std::string> m_layouts;
};

using testsupport::readTiff;
using testsupport::Rgb;
using testsupport::TiffPage;
