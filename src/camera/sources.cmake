# The camera handle, its settings and the acquisitions: live images, snaps
# and continuous acquisition.
fova_unit(
  result_codes.cpp
  handle.cpp
  setters.cpp
  command_word.cpp
  calibration_lookup.cpp
  acquisition.cpp
  acquisition_settings.cpp
  stream.cpp
)
