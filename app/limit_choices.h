#pragma once

#include "polling/device_turn.h"
#include "polling/sensor_values.h"

#include <QString>

#include <vector>

// What the limits dialog offers to choose from: each configured device with
// the sensors its last answer named, numbered as riasztas.ini numbers them.
struct LimitChoice {
    struct Sensor {
        int number = 0;          // 1 to 6, the humidity counted as one
        QString name;            // as the device sent it
        SensorKind kind = SensorKind::Temperature;
    };
    int device = 0;              // index into the device table
    QString host;                // from "ip.ini"
    QString name;                // the name it sent; empty when it has not answered
    QString model;               // empty when not known yet
    std::vector<Sensor> sensors; // empty when the model is not known yet
};

// The choices for the configured devices of these turns (each device's last
// answered turn, or an empty turn with its host).
std::vector<LimitChoice> LimitChoices(const std::vector<DeviceTurn>& turns);

// A unit as the dialog shows it.
QString UnitText(SensorKind kind);
