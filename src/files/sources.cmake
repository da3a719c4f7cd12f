# The files the SDK writes and reads: raw and TIFF exports, the stream files
# of a continuous acquisition and their reader.
fova_unit(
  regular_file.cpp
  export_file.cpp
  ome_xml.cpp
  tiff_pages.cpp
  export.cpp
  stream_file.cpp
  stream_reader.cpp
)
