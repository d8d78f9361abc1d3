target_sources(quotray-tool PRIVATE
  tool/config_cmd.cpp
)
