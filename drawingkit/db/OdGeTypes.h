#pragma once
// Plain geometry values of the drawing model: points and vectors in drawing units.

struct OdGePoint2d {
  double x = 0.0, y = 0.0;
};

struct OdGePoint3d {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct OdGeVector3d {
  double x = 0.0, y = 0.0, z = 0.0;
  static constexpr OdGeVector3d kZAxis() { return {0.0, 0.0, 1.0}; }
  bool isZAxis() const { return x == 0.0 && y == 0.0 && z == 1.0; }
};
