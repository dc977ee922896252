#tag Module
Protected Module PictureTools
	#tag Method, Flags = &h0
		Function MeanRed(Extends p As Picture) As Double
		  // The mean red level, over every pixel.
		  Dim total As Int64
		  Dim g As Graphics = p.Graphics
		  For y As Integer = 0 To p.Height - 1
		    For x As Integer = 0 To p.Width - 1
		      total = total + g.Pixel(x, y).Red
		    Next
		  Next
		  Return total / (p.Width * p.Height)
		End Function
	#tag EndMethod

	#tag Method, Flags = &h0
		Function Turned(p As Picture, quarters As Integer) As Picture
		  Select Case quarters Mod 4
		  Case 1
		    Return p.Rotate90KRV
		  Case 2
		    Return p.Rotate180KRV
		  Case 3
		    Return p.Rotate270KRV
		  Else
		    Return p
		  End Select
		End Function
	#tag EndMethod

	#tag Method, Flags = &h1
		Protected Function Checksum(p As Picture) As UInt32
		  // A running sum of the pixels' levels, folded into 32 bits.
		  Dim sum As UInt32
		  Dim g As Graphics = p.Graphics
		  For y As Integer = 0 To p.Height - 1
		    For x As Integer = 0 To p.Width - 1
		      Dim c As Color = g.Pixel(x, y)
		      sum = (sum * 31 + c.Red * 65536 + c.Green * 256 + c.Blue) And &hFFFFFFFF
		    Next
		  Next
		  Return sum
		End Function
	#tag EndMethod

	#tag Note, Name = About
		Small picture helpers, saved as the IDE saves a module: free text here
		is read past, even "an unclosed quote or a ? sign.
	#tag EndNote

	#tag Property, Flags = &h0
		Calls As Integer
	#tag EndProperty

	#tag Constant, Name = kTitle, Type = String, Dynamic = False, Default = \"Picture tools", Scope = Public
	#tag EndConstant

End Module
#tag EndModule
