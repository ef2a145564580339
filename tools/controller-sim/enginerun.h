#pragma once
// A plausible drive for the simulated controller: warm idle, a pull through
// the gears, a cruise, a coast down and idle again, repeated every minute,
// while the engine warms up from cold.

struct EngineState {
    float rpm;       // engine speed
    float throttle;  // %
    float afr;       // measured air-fuel ratio
    float targetAfr; // the controller's target
    float coolant;   // degrees F
    float oil;       // psi
    float battery;   // volts
    float speed;     // vehicle speed, mph
};

// The engine `seconds` after the simulator started.
EngineState engineAt(double seconds);
