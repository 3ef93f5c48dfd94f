#pragma once
// Shortest round-trip number texts. Every layout is built from the shortest
// scientific digits of std::to_chars (its fixed form prints the exact binary
// value, not the shortest decimal).

#include <string>

namespace quarvel_platform::json {

// Exponent style of JSON floats: ordinary documents write 1e16 and 2.5e-7,
// hashed identity seeds write 1e+16 and 2.5e-7.
enum class FloatStyle { Ordinary, SignedExponent };

// JSON float text: plain when the first significant digit's power of ten lies
// in [-5, 15] (64-bit) or [-6, 12] (32-bit), a whole value keeping ".0";
// exponent form otherwise. NaN and infinities give "null".
std::string format_f64(double v, FloatStyle style = FloatStyle::Ordinary);
std::string format_f32(float v, FloatStyle style = FloatStyle::Ordinary);
// The same texts appended in place to a document: the writer's path for
// every number, which must not build a text of its own.
void append_f64(std::string& out, double v, FloatStyle style = FloatStyle::Ordinary);
void append_f32(std::string& out, float v, FloatStyle style = FloatStyle::Ordinary);

// Message and key texts: shortest digits written positionally, never with an
// exponent, a whole value without fraction ("4"), "NaN", "inf", "-inf", "-0".
std::string plain_decimal(double v);
std::string plain_decimal_f32(float v);
// plain_decimal appended to `out`, without allocating a text of its own.
void append_plain_decimal(std::string& out, double v);

}  // namespace quarvel_platform::json
