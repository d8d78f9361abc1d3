target_sources(quotray-tool PRIVATE
  tool/config_cmd.cpp
  tool/day_cmd.cpp
  tool/quote_cmds.cpp
  tool/refresh_cmds.cpp
)
