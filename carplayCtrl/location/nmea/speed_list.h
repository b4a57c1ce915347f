// Vehicle speed samples and the speed list of the "$PASCD" sentence.
#pragma once

#include <QString>

// One raw sample (km/h times 64) in metres per second: whole km/h first,
// truncated toward zero.
float speed_from_raw(int raw);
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
