# The device layer: the module library loader, the camera link and its
# protocol (command transfer, bulk transfers, calibration, hold-off and gate,
# the configuration flash).
fova_unit(
  module_library.cpp
  presence.cpp
  settings_record.cpp
  acquisition_buffer.cpp
  transfer.cpp
  interface.cpp
  calibration.cpp
  holdoff_gate.cpp
  command.cpp
  flash_read.cpp
  flash_maintenance.cpp
)
