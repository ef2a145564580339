#pragma once
// What the main menu and the configuration dialog ask of the window they are
// opened over. The main window implements it; the menus know no more of it.
class accelerometer;

class MenuHost {
public:
    virtual ~MenuHost() = default;

    // Number of screens in use.
    virtual int numpages() = 0;
    virtual void setNumpages(int pages) = 0;
    // True while a log is played back.
    virtual bool isSimulatorRunning() const = 0;
    // True once the controller answered.
    virtual bool zarnFound() const = 0;
    virtual accelerometer &menuAccelerometer() = 0;
    // Restart the GPS reader and the local input reader with new settings.
    virtual void reinit_gps() = 0;
    virtual void reinit_localioread() = 0;
    // Enter customize mode over the current screen.
    virtual void handleCustomizeButton() = 0;
    // Every way out of the main menu ends here.
    virtual void mainMenuExitHook() = 0;
};
