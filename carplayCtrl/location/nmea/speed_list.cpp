#include "location/nmea/speed_list.h"

float speed_from_raw(int raw)
{
    return static_cast<float>(static_cast<double>(raw / 64) / 3.6);
}

QString speed_list(float first, float latest, int count)
{
    const int steps = count > 0 ? count : 10;
    const float step = (latest - first) / static_cast<float>(steps);
    float values[10];
    values[0] = first;
    for (int k = 1; k < 10; ++k)
        values[k] = k < steps ? values[k - 1] + step : values[k - 1];

    QString list;
    for (int k = 0; k < 10; ++k) {
        list += QLatin1Char(',') + QString::number(k / 10.0, 'f', 2);
        list += QLatin1Char(',') + QString::number(static_cast<double>(values[k]), 'f', 3);
    }
    return list;
}
