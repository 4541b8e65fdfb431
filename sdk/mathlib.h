// Vectors and the few vector functions the plug-in uses.
#pragma once

#include <cmath>

typedef float vec_t;

// A colour of 8-bit red, green, blue and alpha, as entities keep their render colour.
typedef struct color32_s {
    bool operator!=(const struct color32_s &other) const {
        return r != other.r || g != other.g || b != other.b || a != other.a;
    }

    unsigned char r, g, b, a;
} color32;

class Vector {
  public:
    vec_t x, y, z;

    Vector() : x(0), y(0), z(0) {}
    Vector(vec_t X, vec_t Y, vec_t Z) : x(X), y(Y), z(Z) {}

    vec_t &operator[](int i) { return (&x)[i]; }
    vec_t operator[](int i) const { return (&x)[i]; }
    bool operator==(const Vector &v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector &v) const { return !(*this == v); }
    Vector operator+(const Vector &v) const { return Vector(x + v.x, y + v.y, z + v.z); }
    Vector operator-(const Vector &v) const { return Vector(x - v.x, y - v.y, z - v.z); }
    Vector operator*(vec_t f) const { return Vector(x * f, y * f, z * f); }
    Vector &operator+=(const Vector &v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector &operator*=(vec_t f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    vec_t Length() const { return std::sqrt(x * x + y * y + z * z); }
    vec_t Length2D() const { return std::sqrt(x * x + y * y); }
    vec_t DistTo(const Vector &v) const { return (*this - v).Length(); }
};

class QAngle {
  public:
    vec_t x, y, z;

    QAngle() : x(0), y(0), z(0) {}
    QAngle(vec_t X, vec_t Y, vec_t Z) : x(X), y(Y), z(Z) {}
};

// Scales v to unit length and returns its former length (0 leaves v unchanged).
vec_t VectorNormalize(Vector &v);

// Prepares the lookup tables of the vector mathematics; the flags allow processor extensions.
void MathLib_Init(float gamma = 2.2f, float texGamma = 2.2f, float brightness = 0.0f, int overbright = 2,
                  bool allow3DNow = true, bool allowSSE = true, bool allowSSE2 = true, bool allowMMX = true);

// True once MathLib_Init has run in this module.
bool MathLib_IsInitialized();
