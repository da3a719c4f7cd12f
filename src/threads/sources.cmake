# The analysis's worker threads: how many, and running a piece of work on
# them.
fova_unit(
  workers.cpp
  thread_setting.cpp
)
