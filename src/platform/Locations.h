#pragma once

#include <QString>

// Where the app keeps its files.
class Locations {
  public:
    virtual ~Locations() = default;
    // ~/.local/share/Brindlewave (not created here).
    virtual QString appSupportDir() const = 0;
    // Folder for private temporary files.
    virtual QString tempDir() const = 0;
};
