// Vector helpers in the manner of raylib's raymath: component-wise, single precision.
#ifndef QUORVEL_RAYMATH_H
#define QUORVEL_RAYMATH_H

#include "raylib.h"

static inline Vector2 Vector2Add(Vector2 v1, Vector2 v2) { return Vector2{v1.x + v2.x, v1.y + v2.y}; }
static inline Vector2 Vector2Subtract(Vector2 v1, Vector2 v2) { return Vector2{v1.x - v2.x, v1.y - v2.y}; }
static inline Vector2 Vector2Scale(Vector2 v, float scale) { return Vector2{v.x * scale, v.y * scale}; }

#endif
