// Vehicle speed samples and the speed list of the "$PASCD" sentence.
#pragma once

#include <QString>

#include <optional>

// One raw sample (km/h times 64) in metres per second: whole km/h first,
// truncated toward zero.
float speed_from_raw(int raw);
// The range of a vehicle speed sample, in whole km/h. Bound chosen here: the
// raw sample is the vehicle bus's speed signal scaled by 64, which in its 16
// bits carries at most 65535, that is 1023 km/h; no speed is below 0. A raw
// value outside is no speed (INT_MAX would be 9 320 675 m/s).
constexpr int kMaxSpeedKmh = 1023;
constexpr float kMaxSpeedMs = static_cast<float>(kMaxSpeedKmh / 3.6);
// The sample of `raw` in metres per second, none when it is outside the range.
std::optional<float> speed_sample(int raw);
// Ten pairs ",t,speed" (t 0.00 to 0.90, speed m/s with 3 decimals) spread
// from `first` toward `latest` over `count` samples (0 to 10), in single
// precision: with samples the last value repeats from pair `count` on;
// without, ten steps of a tenth of the difference.
QString speed_list(float first, float latest, int count);
// The same list appended to `out`, which keeps its capacity from cycle to cycle.
void append_speed_list(QString& out, float first, float latest, int count);
// `value` with three decimals, exactly as QString::number(double(value), 'f', 3)
// writes it (halfway cases away from zero, "-" before any negative value, so
// -0.0001 is "-0.000"), into `out`; returns the length. `out` holds 48 bytes.
int fixed3_text(float value, char* out);
