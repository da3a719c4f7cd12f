# Where the SDK's printed lines go: the client's message handler, or the
# standard streams.
fova_unit(
  messages.cpp
)
