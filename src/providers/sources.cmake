target_sources(quotray_core PRIVATE
  providers/stub.cpp
)
