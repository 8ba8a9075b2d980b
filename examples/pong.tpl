Hello %%FROMNAME%%,

pong! Your ping reached %%SYSTEM%%.
