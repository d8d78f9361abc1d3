target_sources(quotray_core PRIVATE
)
