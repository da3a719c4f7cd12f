# Analysis of the snap: pixel series, frame sums, the mean and
# standard-deviation images, correlation curves and images, the stream
# correlator's interface and the self-calibrations.
fova_unit(
  pixel_series.cpp
  frame_sums.cpp
  statistics.cpp
  correlation_mode.cpp
  correlation_curves.cpp
  correlation_image.cpp
  stream_correlation.cpp
  self_calibration.cpp
)
